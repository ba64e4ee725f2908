/*
 * Builds small BMP files from field values, loads them into image buffers, caller-owned blocks or
 * the screen, and checks pixels, palettes, headers, error numbers and reason texts. Pixel values
 * are written top row first, packed into file rows by bmp_rows, sent through load, load_bytes or
 * picture_load, and read back with pixel_at. Most buffers start with the fill 0xFFFF00FF, so a
 * pixel that still shows it was not written. Case tables drive the format, refusal and reason
 * tests, while the other tests change a few fields or bytes of a good picture. The tests share the
 * current screen with its palette, dirty flags, lock and drawing target, so a test that closes the
 * screen opens another one.
 */
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bmp_load_test.h"
#include "image/bmp_rle.h"
#include "screen/draw_target.h"
#include "screen/graphics_screen.h"

namespace bp {
namespace {

using test::bmp_rows;
using test::BmpFields;
using test::BmpLoadTest;
using test::palette_colour;
using test::palette_of;
using test::pixel_at;
using test::write_file;

using Rows = std::vector<std::vector<uint32_t>>;

// The palette colour is 0xRRGGBB, and the loaded pixel is expected to be opaque, so the top byte
// becomes 0xFF.
uint32_t from_index(uint32_t v) { return 0xFF000000u | palette_colour(v); }
// Repeats the top three bits at the bottom so that the full range is reached: 0 stays 0, 16
// becomes 128 | 4 = 132, and 31 becomes 248 | 7 = 255.
uint32_t five_to_eight(uint32_t v) { return (v << 3) | (v >> 2); }
// Bit 15 is ignored: the stored value 0x8000 is expected as opaque black, and 0x4000 (red 16) as
// 0xFF840000.
uint32_t from_555(uint32_t v) {
  return 0xFF000000u | five_to_eight((v >> 10) & 31) << 16 | five_to_eight((v >> 5) & 31) << 8 | five_to_eight(v & 31);
}
// Green has six bits and so repeats its top two: 0x8410 has red 16, green 32 and blue 16, which
// gives 0xFF848284. Red is shifted without a mask, so v must fit in 16 bits.
uint32_t from_565(uint32_t v) {
  uint32_t g = (v >> 5) & 63;
  return 0xFF000000u | five_to_eight(v >> 11) << 16 | ((g << 2) | (g >> 4)) << 8 | five_to_eight(v & 31);
}
uint32_t from_888(uint32_t v) { return 0xFF000000u | v; }
uint32_t as_stored(uint32_t v) { return v; }
// For files whose alpha mask is absent or not used: the top byte is expected to be 0, unlike the
// 0xFF that the 24-bit and indexed formats get.
uint32_t without_alpha(uint32_t v) { return v & 0xFFFFFF; }
// The 5-6-5 pixel of a 0xAARRGGBB one: for channels of 5, 6 and 8 bits the top bits agree.
uint32_t to_565(uint32_t argb) {
  // Each channel loses its low bits without rounding: 0xFFFF8010 gives red 31, green 32 and blue
  // 2, which is 0xFC02. Alpha is dropped.
  return (((argb >> 19) & 31) << 11) | (((argb >> 10) & 63) << 5) | ((argb >> 3) & 31);
}

// One pixel format with its picture. Width and height come from the size of values, so every row
// must be as long as the first.
struct FormatCase {
  const char* name;
  BmpFields fields;  // everything but the pixels
  Rows values;       // stored values, top row first
  // Maps a stored value to the pixel of a 32-bit destination; the value for a 16-bit destination
  // is derived from that with to_565.
  uint32_t (*expected)(uint32_t value);
  // Turns the height negative and reverses the file's row order; values keep the top row first
  // either way.
  bool top_down = false;
};

// Indexed depths get a full palette of 2^bits entries, 256 for 8 bits, so any index in the picture
// has a colour. A test that needs a short or odd palette replaces it afterwards.
BmpFields fields(uint16_t bits, uint32_t info_size = 40, uint32_t compression = 0) {
  BmpFields f;
  f.bits = bits;
  f.info_size = info_size;
  f.compression = compression;
  if (bits <= 8) f.palette = palette_of(1u << bits);
  return f;
}

// The masks go in the order red, green, blue and, where there is a fourth, alpha. The fields come
// in by value, so the result can stand directly in a table entry.
BmpFields with_masks(BmpFields f, std::vector<uint32_t> masks) {
  f.masks = std::move(masks);
  return f;
}

// Several widths end inside a byte or need row padding: ten 1-bit pixels take two bytes and are
// padded to four, and three 24-bit pixels take nine and are padded to twelve. No picture exceeds
// 10 x 2, so each leaves a border in the 12 x 4 destination. The same four masks give no alpha
// with a 52-byte header but do give alpha with 56 bytes or more, so the header size decides
// whether the alpha mask counts.
const FormatCase kFormats[] = {
    {"1bit_w10", fields(1), {{1, 0, 1, 1, 0, 0, 1, 0, 1, 1}, {0, 1, 0, 0, 1, 1, 0, 1, 0, 0}}, from_index},
    {"1bit_w8", fields(1), {{1, 0, 1, 1, 0, 0, 1, 0}}, from_index},
    {"2bit_w5", fields(2), {{3, 2, 1, 0, 3}, {0, 1, 2, 3, 1}}, from_index},
    {"4bit_w5", fields(4), {{15, 1, 7, 8, 3}, {0, 14, 2, 9, 12}}, from_index},
    {"8bit_w3", fields(8), {{0, 200, 255}, {17, 128, 1}}, from_index},
    {"8bit_core", fields(8, 12), {{0, 200, 255}, {17, 128, 1}}, from_index},
    {"8bit_info16", fields(8, 16), {{9, 99, 199}}, from_index},
    {"8bit_v4", fields(8, 108), {{9, 99, 199}}, from_index},
    {"8bit_v5", fields(8, 124), {{9, 99, 199}}, from_index},
    {"8bit_topdown", fields(8), {{0, 200, 255}, {17, 128, 1}}, from_index, true},
    {"16bit_555", fields(16), {{0x7FFF, 0x4000, 0x001F}, {0x8000, 0x1234, 0x03E0}}, from_555},
    {"16bit_565", with_masks(fields(16, 40, 3), {0xF800, 0x7E0, 0x1F}), {{0xFFFF, 0x8410, 0x1234}}, from_565},
    {"16bit_565_v5", with_masks(fields(16, 124, 3), {0xF800, 0x7E0, 0x1F, 0}), {{0xFFFF, 0x8410}}, from_565},
    {"24bit", fields(24), {{0xFF8010, 0x000000, 0x123456}, {0xFFFFFF, 0x010203, 0xABCDEF}}, from_888},
    {"24bit_topdown", fields(24), {{0xFF8010, 0x000000, 0x123456}, {0xFFFFFF, 0x010203, 0xABCDEF}}, from_888, true},
    {"24bit_info20", fields(24, 20), {{0xFF8010, 0x123456}}, from_888},
    {"32bit_rgb_alpha", fields(32), {{0x80112233, 0x00FFFFFF, 0xFF000000}}, as_stored},
    {"32bit_bf40_no_alpha", with_masks(fields(32, 40, 3), {0xFF0000, 0xFF00, 0xFF}), {{0x80112233, 0xFFABCDEF}},
     without_alpha},
    {"32bit_bf52_masks_inside", with_masks(fields(32, 52, 3), {0xFF0000, 0xFF00, 0xFF, 0xFF000000}),
     {{0x80112233, 0xFFABCDEF}}, without_alpha},
    {"32bit_bf56_alpha_inside", with_masks(fields(32, 56, 3), {0xFF0000, 0xFF00, 0xFF, 0xFF000000}),
     {{0x80112233, 0x7FABCDEF}}, as_stored},
    {"32bit_bf_v4_alpha", with_masks(fields(32, 108, 3), {0xFF0000, 0xFF00, 0xFF, 0xFF000000}),
     {{0x80112233, 0x7FABCDEF}}, as_stored},
    {"32bit_bf_v5_topdown", with_masks(fields(32, 124, 3), {0xFF0000, 0xFF00, 0xFF, 0xFF000000}),
     {{0x80112233, 0x7FABCDEF}, {1, 2}}, as_stored, true},
};

// GoogleTest finds this by argument lookup and prints the case name in failures instead of a byte
// dump of the struct.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class FormatCases : public BmpLoadTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FormatCases, PixelsLandTopLeftInFourAndTwoBytePixelsAndTheRestKeepsItsFill) {
  const FormatCase& c = GetParam();
  BmpFields f = c.fields;
  f.width = static_cast<int32_t>(c.values[0].size());
  // A negative height is how a BMP says that its top row is stored first, so the sign must agree
  // with the row order given to bmp_rows in the next statement.
  f.height = static_cast<int32_t>(c.values.size()) * (c.top_down ? -1 : 1);
  f.pixels = bmp_rows(f.bits, c.values, c.top_down);
  for (int32_t depth : {32, 16}) {
    // The 16-bit fill is given as 0xFF00FF but is stored as 5-6-5: red 31, green 0 and blue 31
    // make 0xF81F, the value expected outside the picture below.
    ImageBuffer* image = buffer(12, 4, depth, depth == 32 ? 0xFFFF00FF : 0xFF00FF);
    ASSERT_EQ(load(f, image), ERROR_OK) << depth;
    // Offset 8 of the image header holds the width. It must stay the buffer's 12 and not become
    // the width of the loaded picture.
    EXPECT_EQ(image_read_u32(image, 8), 12u) << "the header stays";
    for (int64_t y = 0; y < 4; ++y) {
      for (int64_t x = 0; x < 12; ++x) {
        // The picture's top left corner lies on the buffer's, so coordinates beyond either picture
        // edge belong to the untouched border.
        bool inside = y < static_cast<int64_t>(c.values.size()) && x < f.width;
        uint32_t argb = inside ? c.expected(c.values[static_cast<size_t>(y)][static_cast<size_t>(x)]) : 0xFFFF00FF;
        uint32_t want = depth == 32 ? argb : inside ? to_565(argb) : 0xF81F;
        ASSERT_EQ(pixel_at(image, x, y), want) << depth << " bits, x " << x << " y " << y;
      }
    }
  }
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, FormatCases, ::testing::ValuesIn(kFormats),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// --- header sizes, checks and their order -------------------------------------------------

BmpFields picture_8bit(uint32_t info_size = 40) {
  BmpFields f = fields(8, info_size);
  f.width = 3;
  f.height = 2;
  f.pixels = bmp_rows(8, {{1, 2, 3}, {4, 5, 6}});
  return f;
}

TEST_F(BmpLoadTest, HeaderSizesFromTwelveUpAreReadAndTheGapsBelowSixteenRefused) {
  // Sizes between the well-known ones, such as 39, 107 and 200, must load as well, with the
  // palette found right behind a header of that length.
  for (uint32_t size : {12u, 16u, 20u, 24u, 39u, 40u, 52u, 56u, 64u, 107u, 108u, 124u, 200u}) {
    ImageBuffer* image = buffer(4, 4);
    ASSERT_EQ(load(picture_8bit(size), image), ERROR_OK) << size;
    EXPECT_EQ(pixel_at(image, 2, 1), from_index(6)) << size;
  }
  for (uint32_t size : {0u, 1u, 4u, 11u, 13u, 14u, 15u}) {
    ImageBuffer* image = buffer(4, 4);
    BmpFields f = picture_8bit();
    std::vector<uint8_t> bytes = test::bmp_bytes(f);
    // The info header starts behind the 14-byte file header, and its first field is its own size,
    // little-endian. The sizes tried are below 256 and the old value is 40, so changing the lowest
    // byte is enough.
    bytes[14] = static_cast<uint8_t>(size);
    EXPECT_EQ(load_bytes(bytes, image), ERROR_FILE_IO) << size;
    EXPECT_EQ(pixel_at(image, 0, 0), 0xFFFF00FFu) << size;
  }
}

TEST_F(BmpLoadTest, SixteenByteHeaderTakesCompressionZero) {
  // The compression field of a longer header lies at file offset 30. A 16-byte info header ends
  // there, as 14 + 16 = 30, so the palette begins at that spot and the loader must not take its
  // bytes for a compression code.
  BmpFields f = picture_8bit(16);
  std::vector<uint8_t> bytes = test::bmp_bytes(f);
  // What would be the compression field of a longer header holds a pixel of the palette.
  ASSERT_NE(bytes[30] | bytes[31] | bytes[32] | bytes[33], 0);
  ImageBuffer* image = buffer(4, 4);
  EXPECT_EQ(load_bytes(bytes, image), ERROR_OK);
}

// One way to spoil a good picture. The change is applied to picture_8bit, so whatever the lambda
// leaves alone is valid and the expected reason must come from the fields it sets. The member is a
// plain function pointer, so the lambdas cannot capture.
struct RefusalCase {
  const char* name;
  void (*change)(BmpFields& f);
  int32_t error;
  const char* words;  // the reason recorded beside the number
};

// The size cases are judged from the header alone, since the few pixel bytes in the file do not
// change with it. A 32-bit row of 0x20000000 pixels takes 2^31 bytes, and two of them make exactly
// 4 GiB, just beyond 32 bits. INT32_MIN has no positive int32_t counterpart, so its row count of
// 2147483648 needs a wider type; with rows of 4 bytes that is 8 GiB. The last case clears palette
// and pixels so that the file ends where the masks should begin.
const RefusalCase kRefusals[] = {
    {"signature", [](BmpFields& f) { f.signature = 0x5A42; }, ERROR_FILE_IO, "neither a BMP nor a raw image file"},
    {"planes_2", [](BmpFields& f) { f.planes = 2; }, ERROR_FILE_IO, "unsupported BMP: 2 planes"},
    {"width_0", [](BmpFields& f) { f.width = 0; }, ERROR_FILE_IO, "damaged BMP header: width 0"},
    {"width_negative", [](BmpFields& f) { f.width = -1; }, ERROR_FILE_IO, "damaged BMP header: width -1"},
    {"height_0", [](BmpFields& f) { f.height = 0; }, ERROR_FILE_IO, "damaged BMP header: height 0"},
    {"compression_4", [](BmpFields& f) { f.compression = 4; }, ERROR_FILE_IO, "unsupported BMP: compression 4"},
    {"compression_6", [](BmpFields& f) { f.compression = 6; }, ERROR_FILE_IO, "unsupported BMP: compression 6"},
    {"rle8_topdown", [](BmpFields& f) { f.compression = 1, f.height = -2; }, ERROR_FILE_IO,
     "unsupported BMP: top-down RLE8 data"},
    {"rle4_topdown", [](BmpFields& f) { f.compression = 2, f.bits = 4, f.height = -2; }, ERROR_FILE_IO,
     "unsupported BMP: top-down RLE4 data"},
    {"rle8_with_4_bits", [](BmpFields& f) { f.compression = 1, f.bits = 4; }, ERROR_FILE_IO,
     "unsupported BMP: RLE8 with 4 bits per pixel"},
    {"rle4_with_8_bits", [](BmpFields& f) { f.compression = 2; }, ERROR_FILE_IO,
     "unsupported BMP: RLE4 with 8 bits per pixel"},
    {"rle8_with_24_bits", [](BmpFields& f) { f.compression = 1, f.bits = 24; }, ERROR_FILE_IO,
     "unsupported BMP: RLE8 with 24 bits per pixel"},
    {"bits_0", [](BmpFields& f) { f.bits = 0; }, ERROR_FILE_IO, "unsupported BMP: 0 bits per pixel"},
    {"bits_3", [](BmpFields& f) { f.bits = 3; }, ERROR_FILE_IO, "unsupported BMP: 3 bits per pixel"},
    {"bits_5", [](BmpFields& f) { f.bits = 5; }, ERROR_FILE_IO, "unsupported BMP: 5 bits per pixel"},
    {"bits_6", [](BmpFields& f) { f.bits = 6; }, ERROR_FILE_IO, "unsupported BMP: 6 bits per pixel"},
    {"bits_7", [](BmpFields& f) { f.bits = 7; }, ERROR_FILE_IO, "unsupported BMP: 7 bits per pixel"},
    {"bits_40", [](BmpFields& f) { f.bits = 40; }, ERROR_FILE_IO, "unsupported BMP: 40 bits per pixel"},
    {"bits_30000", [](BmpFields& f) { f.bits = 30000; }, ERROR_FILE_IO, "unsupported BMP: 30000 bits per pixel"},
    {"row_beyond_32_bits", [](BmpFields& f) { f.bits = 32, f.width = 0x20000000; }, ERROR_FILE_IO,
     "unsupported BMP: 536870912 x 2 pixels need more than 4 GiB"},
    {"total_beyond_32_bits", [](BmpFields& f) { f.bits = 24, f.width = 3000000, f.height = 2000000; }, ERROR_FILE_IO,
     "unsupported BMP: 3000000 x 2000000 pixels need more than 4 GiB"},
    {"height_min", [](BmpFields& f) { f.height = INT32_MIN; }, ERROR_FILE_IO,
     "unsupported BMP: 3 x 2147483648 pixels need more than 4 GiB"},
    {"bitfield_masks_cut", [](BmpFields& f) { f.bits = 16, f.compression = 3, f.palette.clear(), f.pixels.clear(); },
     ERROR_FILE_IO, "truncated: bit-field masks missing"},
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusalCases : public BmpLoadTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalCases, RefusedWithNoPixelAndNoPaletteEntryChanged) {
  const RefusalCase& c = GetParam();
  GraphicsScreen* screen = screen_current();
  BmpFields f = picture_8bit();
  c.change(f);
  ImageBuffer* image = buffer(4, 4);
  // Covers the whole buffer: the 32-byte image header and four rows of 16 bytes. A change to the
  // header would therefore show up as well as a changed pixel.
  std::vector<uint8_t> before(static_cast<uint8_t*>(image), static_cast<uint8_t*>(image) + 32 + 4 * 16);
  uint32_t device_before[256];
  // Without a palette array a load writes to the device palette, so a refusal that came after the
  // palette step would be visible here.
  std::memcpy(device_before, screen->device_palette, sizeof device_before);
  EXPECT_EQ(load(f, image), c.error);
  EXPECT_STREQ(error_reason(), c.words);
  EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(image), static_cast<uint8_t*>(image) + 32 + 4 * 16), before);
  EXPECT_EQ(std::memcmp(device_before, screen->device_palette, sizeof device_before), 0);
  // A refused load must leave the screen lock free, or later drawing could wait for it.
  EXPECT_TRUE(test::screen_lock_free());
}

INSTANTIATE_TEST_SUITE_P(Table, RefusalCases, ::testing::ValuesIn(kRefusals),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The refusal table turns down 2 planes; a count of 0 is tolerated.
TEST_F(BmpLoadTest, PlanesZeroIsAccepted) {
  BmpFields f = picture_8bit();
  f.planes = 0;
  EXPECT_EQ(load(f, buffer(4, 4)), ERROR_OK);
}

TEST_F(BmpLoadTest, ChecksRunInTheirOrder) {
  // Every field wrong at once: the first check decides, and all of them give the same number
  // before anything is written; the screen stays the drawing target.
  BmpFields f = picture_8bit();
  f.signature = 0x5A42;
  f.planes = 9;
  f.width = 0;
  f.bits = 3;
  ImageBuffer* image = buffer(4, 4);
  EXPECT_EQ(load(f, image), ERROR_FILE_IO);
  // A null last_target means that drawing still goes to the screen. Failures later in a load leave
  // the destination buffer there instead, so this shows how early the refusal came.
  EXPECT_EQ(draw_target_current()->last_target, nullptr);
}

TEST_F(BmpLoadTest, FilesThatAreNoPictureAndMissingFiles) {
  ImageBuffer* image = buffer(4, 4);
  EXPECT_EQ(load_bytes({}, image), ERROR_FILE_IO);
  // The first byte matches the BMP signature and the second does not; the next call has the full
  // signature and nothing behind it.
  EXPECT_EQ(load_bytes({0x42, 0x5A, 0, 0, 0, 0}, image), ERROR_FILE_IO);
  EXPECT_EQ(load_bytes({0x42, 0x4D}, image), ERROR_FILE_IO);
  for (uint32_t info_size : {12u, 40u, 108u}) {
    const std::vector<uint8_t> whole = test::bmp_bytes(picture_8bit(info_size));
    // Cut inside the info header: the core fields, the compression, the masks of a long one.
    for (size_t length : {10u, 20u, 25u, 32u, 60u}) {
      // Lengths that reach past the headers would test something else. Headers with 12 bytes of
      // info end at 26, so 32 and 60 are skipped; with 40 they end at 54, so 60 is skipped; with
      // 108 they end at 122 and every length is tried.
      if (length >= 14 + info_size) continue;
      std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
      EXPECT_EQ(load_bytes(bytes, image), ERROR_FILE_IO) << info_size << " cut at " << length;
    }
  }
  // One buffer served all the attempts above, so a single look at its fill covers them together.
  EXPECT_EQ(pixel_at(image, 0, 0), 0xFFFF00FFu);

  EXPECT_EQ(picture_load(test::temp_string(dir().path("missing.bmp")), image, nullptr, 1), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(error_get(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(picture_load(test::temp_string(""), image, nullptr, 1), ERROR_FILE_NOT_FOUND);
  // A directory is reported like a missing file, and so is the empty name before it.
  EXPECT_EQ(picture_load(test::temp_string(dir().dir().string()), image, nullptr, 1), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(error_get(), ERROR_FILE_NOT_FOUND);
}

TEST_F(BmpLoadTest, PathSeparatorsAndTheCutTo259Characters) {
  std::filesystem::create_directory(dir().path("pics"));
  write_file(dir().path("pics/photo.bmp"), test::bmp_bytes(picture_8bit()));
  // Names are appended directly to base below, so this relies on path("") ending in a separator.
  std::string base = dir().path("");
  // Makes the whole path exactly 259 characters long. The directory path must be shorter than
  // that, because the subtraction is unsigned.
  std::string long_name = std::string(259 - base.size(), 'p');
  write_file(base + long_name, test::bmp_bytes(picture_8bit()));
  // The 300-character path names no file of its own; it loads because cutting it to 259 characters
  // leaves the name written above. The last path is one character shorter than that file's and
  // must not be found, so a close name is not enough. The first two reach the same file with
  // either kind of separator.
  struct Case {
    std::string path;
    int32_t result;
  } cases[] = {{base + "pics\\photo.bmp", ERROR_OK},
               {base + "pics/photo.bmp", ERROR_OK},
               {base + long_name + std::string(41, 'x'), ERROR_OK},  // 300 characters
               {base + long_name.substr(1), ERROR_FILE_NOT_FOUND}};
  for (const Case& c : cases) {
    ImageBuffer* image = buffer(4, 4);
    EXPECT_EQ(picture_load(test::temp_string(c.path), image, nullptr, 1), c.result) << c.path;
    // Each case has a fresh buffer, so the fill proves that a path which was not found wrote
    // nothing there.
    EXPECT_EQ(pixel_at(image, 2, 1), c.result == ERROR_OK ? from_index(6) : 0xFFFF00FFu) << c.path;
  }
}

TEST_F(BmpLoadTest, BmpWithoutAScreenIsRefusedAndNoDestinationNeedsOne) {
  // Zeroed so that the comparison after the two refused loads reveals any header or pixel written
  // to it.
  std::vector<uint8_t> block(4096, 0);
  write_file(dir().path("p.bmp"), test::bmp_bytes(picture_8bit()));
  screen_close();
  EXPECT_EQ(picture_load(test::temp_string(dir().path("p.bmp")), block.data(), nullptr, 1, 4096),
            ERROR_ILLEGAL_FUNCTION_CALL);
  // A null destination stands for the screen, which is closed here, so this is refused with the
  // same number as the load into a block.
  EXPECT_EQ(picture_load(test::temp_string(dir().path("p.bmp")), nullptr, nullptr, 1), ERROR_ILLEGAL_FUNCTION_CALL);
  EXPECT_EQ(block, std::vector<uint8_t>(4096, 0));
  // A raw image file needs no screen: it reaches its reader instead of being refused.
  std::vector<uint8_t> raw = {0xFE, 48, 0, 0, 0, 7, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 16, 0, 0, 0};
  // The layout is the 0xFE marker, a little-endian payload length of 48, then the payload: header
  // words 7, 4, 1, 1, 16 and zeros. The 48 bytes are the 32-byte image header and one row of 16.
  raw.resize(5 + 48, 0);  // a 1 x 1 buffer of 4-byte pixels, header included
  write_file(dir().path("p.bsv"), raw);
  // The outcome of the raw load is left open here; what counts is that it is not the refusal for a
  // missing screen.
  EXPECT_NE(picture_load(test::temp_string(dir().path("p.bsv")), block.data(), nullptr, 1, 4096),
            ERROR_ILLEGAL_FUNCTION_CALL);
  open_screen(800, 600, 32);
}

// --- where the rows are and how many ----------------------------------------------------------

TEST_F(BmpLoadTest, PixelDataOffsetZeroFollowsHeaderAndPalette) {
  // The expected offset is 14 + info header + palette. For 8 bits and 40 bytes that is 14 + 40 +
  // 256 * 4 = 1078. The 12-byte header has palette entries of three bytes, so 14 + 12 + 256 * 3 =
  // 794. With 4 bits it is 14 + 40 + 16 * 4 = 118.
  struct Case {
    uint16_t bits;
    uint32_t info_size;
    int64_t offset;
  };
  for (Case c : {Case{8, 40, 1078}, Case{8, 12, 794}, Case{8, 108, 1146}, Case{24, 40, 54}, Case{4, 40, 118}}) {
    BmpFields f = fields(c.bits, c.info_size);
    f.width = 2;
    f.height = 1;
    f.pixels = bmp_rows(c.bits, {{1, 2}});
    // First confirms that the built file really has its rows at the computed place; otherwise a
    // successful load with offset 0 would prove little.
    ASSERT_EQ(static_cast<int64_t>(test::bmp_bytes(f).size() - f.pixels.size()), c.offset);
    f.pixel_offset = 0;
    ImageBuffer* image = buffer(4, 4);
    ASSERT_EQ(load(f, image), ERROR_OK) << c.bits << " " << c.info_size;
    // A 24-bit value is the colour itself, so 1 is blue 1, while for the indexed depths it selects
    // palette entry 1.
    uint32_t want = c.bits == 24 ? 0xFF000001u : from_index(1);
    EXPECT_EQ(pixel_at(image, 0, 0), want) << c.bits << " " << c.info_size;
  }
}

TEST_F(BmpLoadTest, PixelDataOffsetIsHonouredPastAGapAndAnUnusedPalette) {
  BmpFields f = fields(24);
  f.palette = palette_of(256);  // a 24-bit file may carry a palette nobody uses
  // Together with the 256 unused entries of four bytes this moves the rows away from the end of
  // the headers, so a start computed without the stored offset would read other bytes as pixels.
  f.gap = 100;
  f.width = 2;
  f.height = 1;
  f.pixels = bmp_rows(24, {{0x102030, 0x405060}});
  ImageBuffer* image = buffer(4, 4);
  ASSERT_EQ(load(f, image), ERROR_OK);
  EXPECT_EQ(pixel_at(image, 1, 0), 0xFF405060u);
}

TEST_F(BmpLoadTest, BitFieldMasksWithoutAPaletteAreReadBehindTheInfoHeaderWithOffsetZero) {
  // Offset 0 with a 40-byte header: the rows start where the masks lie, so the masks are read
  // as the first pixels too.
  BmpFields f = with_masks(fields(16, 40, 3), {0xF800, 0x7E0, 0x1F});
  // Six 16-bit pixels take 12 bytes, exactly the length of the three 4-byte masks, so the row
  // consists of the masks and nothing of the real pixel data.
  f.width = 6;
  f.height = 1;
  f.pixels = bmp_rows(16, {{0xFFFF, 0x1234, 0, 0, 0, 0}});
  f.pixel_offset = 0;
  // A 16-bit destination takes 5-6-5 values unchanged, which lets the mask words be compared
  // directly.
  ImageBuffer* image = buffer(8, 1, 16, 0);
  ASSERT_EQ(load(f, image), ERROR_OK);
  // Each mask is a little-endian 32-bit word and reads as two pixels, low half first: 0x0000F800
  // becomes 0xF800 and then 0.
  const uint32_t want[6] = {0xF800, 0, 0x7E0, 0, 0x1F, 0};
  for (int x = 0; x < 6; ++x) EXPECT_EQ(pixel_at(image, x, 0), want[x]) << x;
}

TEST_F(BmpLoadTest, LargerPictureIsClippedAndItsDroppedRowsAreStillRead) {
  BmpFields f = fields(24);
  f.width = 5;
  f.height = 4;
  // Each value is unique, so a shift by a row or a column cannot go unnoticed in the 3 x 2 corner
  // that is kept.
  Rows rows = {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, {11, 12, 13, 14, 15}, {16, 17, 18, 19, 20}};
  f.pixels = bmp_rows(24, rows);
  ImageBuffer* image = buffer(3, 2);
  ASSERT_EQ(load(f, image), ERROR_OK);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(pixel_at(image, x, y), 0xFF000000u | rows[static_cast<size_t>(y)][static_cast<size_t>(x)]);
    }
  }
  // Bottom-up: the first stored rows are the dropped bottom ones; a file cut there fails.
  f.pixels.resize(16 * 1 + 8);
  // A row of five 24-bit pixels takes 15 bytes padded to 16, so the 24 bytes left hold the bottom
  // row and half of the next. Both lie below the two rows of the destination, yet the missing half
  // must fail the load, and the fill stays because no visible row was reached.
  ImageBuffer* second = buffer(3, 2);
  EXPECT_EQ(load(f, second), ERROR_FILE_IO);
  EXPECT_EQ(pixel_at(second, 0, 0), 0xFFFF00FFu);
}

TEST_F(BmpLoadTest, RowCutShortKeepsTheRowsBeforeItAndReleasesTheLock) {
  BmpFields f = fields(8);
  f.width = 4;
  f.height = 3;
  f.pixels = bmp_rows(8, {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}});
  f.pixels.resize(4 + 2);  // the bottom row and half of the middle one
  ImageBuffer* image = buffer(4, 3);
  EXPECT_EQ(load(f, image), ERROR_FILE_IO);
  // Rows are stored bottom up, so the complete row of 3s is the first in the file and lands at y =
  // 2. The next row has two of its four bytes, and none of it is copied: a row reaches the buffer
  // after it was read completely.
  EXPECT_EQ(pixel_at(image, 0, 2), from_index(3));
  EXPECT_EQ(pixel_at(image, 0, 1), 0xFFFF00FFu);
  EXPECT_TRUE(test::screen_lock_free());
  EXPECT_EQ(draw_target_current()->last_target, image) << "the destination stays the drawing target";
}

TEST_F(BmpLoadTest, HugeWidthInATinyFileFailsAtTheFirstRowAfterThePalette) {
  for (uint16_t bits : std::initializer_list<uint16_t>{1, 4, 8}) {
    BmpFields f = fields(bits);
    // At 8 bits this is a row of 2,000,000,000 bytes, which is still below 4 GiB, so the size
    // check lets it pass and the failure has to come from reading the row.
    f.width = 2000000000;
    f.height = 1;
    f.palette = {0x123456};  // the rest of the palette reads past the end
    f.pixels = {1, 2, 3, 4};
    GraphicsScreen* screen = screen_current();
    ImageBuffer* image = buffer(4, 4);
    EXPECT_EQ(load(f, image), ERROR_FILE_IO) << bits;
    // The palette was stored before the row failed. Device entries are 0x00BBGGRR, so the file's
    // red 0x12, green 0x34 and blue 0x56 appear in reverse order.
    EXPECT_EQ(screen->device_palette[0], 0x00563412u) << bits;
    EXPECT_EQ(pixel_at(image, 0, 0), 0xFFFF00FFu);
  }
}

// --- the palette ---------------------------------------------------------------------------

TEST_F(BmpLoadTest, PaletteGoesToTheDevicePaletteWithoutAnArray) {
  GraphicsScreen* screen = screen_current();
  BmpFields f = fields(8);
  f.palette[7] = 0xFF8010;  // red 0xFF, green 0x80, blue 0x10
  f.width = 1;
  f.pixels = bmp_rows(8, {{7}});
  ImageBuffer* image = buffer(2, 2);
  ASSERT_EQ(load(f, image), ERROR_OK);
  // Red and blue change places between the file's 0xRRGGBB and the device palette's 0x00BBGGRR.
  EXPECT_EQ(screen->device_palette[7], 0x001080FFu);
  EXPECT_EQ(pixel_at(image, 0, 0), 0xFFFF8010u);
  ImageBuffer* small = buffer(2, 2, 16, 0);
  ASSERT_EQ(load(f, small), ERROR_OK);
  // The same colour cut to 5-6-5: red 31, green 32 and blue 2 give 0xF800 | 0x400 | 2.
  EXPECT_EQ(pixel_at(small, 0, 0), 0xFC02u);
}

TEST_F(BmpLoadTest, PaletteArrayGetsSixBitEntriesAndTheDevicePaletteStaysAsItWas) {
  GraphicsScreen* screen = screen_current();
  BmpFields f = fields(8);
  f.palette[7] = 0xFF8010;
  f.width = 1;
  f.pixels = bmp_rows(8, {{7}});
  // The odd filling makes entries that the loader leaves alone recognisable, which the 1-bit part
  // below depends on.
  std::vector<uint32_t> array(256, 0xDEADBEEF);
  ImageBuffer* image = buffer(2, 2);
  ASSERT_EQ(load(f, image, array.data()), ERROR_OK);
  // Each channel of the device form 0x001080FF is divided by four: blue 0x10 becomes 0x04, green
  // 0x80 becomes 0x20 and red 0xFF becomes 0x3F.
  EXPECT_EQ(array[7], 0x4203Fu);
  for (uint32_t e : screen->device_palette) EXPECT_EQ(e, 0u);
  // Pixels take their colour from the device palette even when the file's palette went to an
  // array. Entry 7 there is still 0, so the pixel is opaque black and not the file's orange.
  EXPECT_EQ(pixel_at(image, 0, 0), 0xFF000000u);
  // A 1-bit file delivers exactly two entries.
  BmpFields one = fields(1);
  one.pixels = bmp_rows(1, {{1}});
  std::fill(array.begin(), array.end(), 0xDEADBEEF);
  ASSERT_EQ(load(one, image, array.data()), ERROR_OK);
  uint32_t rgb = palette_colour(1);
  uint32_t device_form = ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
  // Shifting the whole word pushes the low two bits of a channel into the top of its neighbour;
  // the mask 0x3F3F3F removes them.
  EXPECT_EQ(array[1], (device_form >> 2) & 0x3F3F3F);
  EXPECT_EQ(array[2], 0xDEADBEEFu);
}

TEST_F(BmpLoadTest, PaletteCutByTheEndOfTheFileReadsAsAllOnes) {
  GraphicsScreen* screen = screen_current();
  BmpFields f = fields(8);
  f.palette = {0x010203, 0x040506};
  f.width = 1;
  // Puts the rows beyond the end of the file, so the load is certain to fail, but not before the
  // palette has been handled.
  f.pixel_offset = 2000;  // the rows would lie behind the palette
  std::vector<uint8_t> bytes = test::bmp_bytes(f);
  bytes.push_back(0x07);  // blue of entry 2; its green and red are missing
  ImageBuffer* image = buffer(2, 2);
  EXPECT_EQ(load_bytes(bytes, image), ERROR_FILE_IO);
  EXPECT_EQ(screen->device_palette[1], 0x00060504u);
  // The blue byte that was present is not kept: an entry that cannot be read completely is all
  // ones, like those after it.
  EXPECT_EQ(screen->device_palette[2], 0xFFFFFFFFu);
  EXPECT_EQ(screen->device_palette[255], 0xFFFFFFFFu);
  std::vector<uint32_t> array(256, 0);
  EXPECT_EQ(load_bytes(bytes, image, array.data()), ERROR_FILE_IO);
  // The all-ones entry goes through the same conversion to six bits per channel: (0xFFFFFFFF >> 2)
  // & 0x3F3F3F.
  EXPECT_EQ(array[255], 0x3F3F3Fu);
  EXPECT_TRUE(test::screen_lock_free());
}

// --- targets -------------------------------------------------------------------------------

BmpFields picture_24bit(int32_t width, int32_t height) {
  BmpFields f = fields(24);
  f.width = width;
  f.height = height;
  Rows rows(static_cast<size_t>(height), std::vector<uint32_t>(static_cast<size_t>(width)));
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      rows[static_cast<size_t>(y)][static_cast<size_t>(x)] = static_cast<uint32_t>(y * 1000 + x);
    }
  }
  f.pixels = bmp_rows(24, rows);
  return f;
}

TEST_F(BmpLoadTest, ScreenTargetIsClippedAndEveryDirtyFlagSet) {
  GraphicsScreen* screen = screen_current();
  // One byte per row of the 600-row screen; cleared so that the flags found later come from this
  // load.
  std::memset(screen->dirty_rows, 0, 600);
  ASSERT_EQ(load(picture_24bit(900, 3), nullptr), ERROR_OK);
  const uint8_t* page = screen->framebuffer;
  uint32_t v;
  // The last visible column of the picture's bottom row. The picture is 900 pixels wide, so a row
  // that was not clipped at 800 would run on into what follows.
  std::memcpy(&v, page + 2 * screen->pitch + 799 * 4, 4);
  EXPECT_EQ(v, 0xFF000000u | 2799u);
  std::memcpy(&v, page + 3 * screen->pitch, 4);
  EXPECT_EQ(v, 0xFF000000u) << "below the picture the page keeps its black";
  // All 600 rows are marked although the picture covers three.
  for (int y = 0; y < 600; ++y) ASSERT_EQ(screen->dirty_rows[y], 1) << y;

  // A failing row read marks them all too.
  std::memset(screen->dirty_rows, 0, 600);
  BmpFields cut = picture_24bit(4, 4);
  // A row of four 24-bit pixels is 12 bytes without padding, so 20 bytes hold one complete row and
  // part of the second.
  cut.pixels.resize(20);
  EXPECT_EQ(load(cut, nullptr), ERROR_FILE_IO);
  for (int y = 0; y < 600; ++y) ASSERT_EQ(screen->dirty_rows[y], 1) << y;
  EXPECT_TRUE(test::screen_lock_free());
}

TEST_F(BmpLoadTest, HeaderlessBlockGetsAnImageHeaderSizedByThePicture) {
  // Room for the 32-byte header, two rows of 16 bytes and eight guard bytes. The load is told a
  // size without the guard, so a write past the stated size shows up there. The zero filling means
  // that the block has no header yet.
  std::vector<uint8_t> block(32 + 2 * 16 + 8, 0);
  ASSERT_EQ(load(picture_24bit(3, 2), block.data(), nullptr, 1, 32 + 2 * 16), ERROR_OK);
  // Type 7, four bytes per pixel, width 3, height 2 and the row pitch: three pixels need 12 bytes,
  // rounded up to 16.
  const uint32_t header[5] = {7, 4, 3, 2, 16};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(image_read_u32(block.data(), i * 4), header[i]) << i;
  for (size_t i = 20; i < 32; ++i) EXPECT_EQ(block[i], 0) << "reserved bytes stay";
  // Second row, third column: 32 for the header, 16 for the first row and 8 for two pixels.
  EXPECT_EQ(image_read_u32(block.data(), 32 + 16 + 8), 0xFF000000u | 1002u);
  for (size_t i = 32 + 32; i < block.size(); ++i) EXPECT_EQ(block[i], 0) << "nothing past the stated size";
  EXPECT_EQ(draw_target_current()->last_target, block.data());
}

TEST_F(BmpLoadTest, HeaderlessBlockGetsALegacyHeaderWithFlagZero) {
  // The legacy form has a 4-byte header and rows without padding, here 3 * 4 = 12 bytes each.
  std::vector<uint8_t> block(4 + 2 * 12, 0);
  ASSERT_EQ(load(picture_24bit(3, 2), block.data(), nullptr, 0, static_cast<int64_t>(block.size())), ERROR_OK);
  // The first 16-bit word is the width shifted left by three plus the bytes per pixel, 3 * 8 + 4 =
  // 0x1C; the second is the height.
  EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.begin() + 4), (std::vector<uint8_t>{0x1C, 0x00, 0x02, 0x00}));
  EXPECT_EQ(image_read_u32(block.data(), 4 + 12 + 8), 0xFF000000u | 1002u);
}

TEST_F(BmpLoadTest, HeaderlessBlockThatIsTooSmallOrOfUnknownSizeIsRefusedUntouched) {
  struct Case {
    int32_t flag;
    int64_t size;
  };
  // The first two sizes are one byte short of what the picture needs with its header, 63 for 64
  // and 27 for 28. The block really has 128 bytes, so the refusal must follow the stated size. The
  // size of 3 cannot even hold a header.
  for (Case c : {Case{1, 32 + 2 * 16 - 1}, Case{0, 4 + 2 * 12 - 1}, Case{1, IMAGE_CAPACITY_UNKNOWN},
                 Case{0, IMAGE_CAPACITY_UNKNOWN}, Case{1, 3}}) {
    std::vector<uint8_t> block(128, 0);
    EXPECT_EQ(load(picture_24bit(3, 2), block.data(), nullptr, c.flag, c.size), ERROR_ILLEGAL_FUNCTION_CALL)
        << c.flag << " " << c.size;
    EXPECT_EQ(block, std::vector<uint8_t>(128, 0));
  }
}

TEST_F(BmpLoadTest, HeaderWrittenStaysWhenTheBitCountIsRefusedLater) {
  BmpFields f = picture_24bit(3, 2);
  // With a block that has no header, the loader writes one and makes the block the drawing target
  // before it looks at the bit count. The refusal undoes neither, so the caller finds a header for
  // the 3 x 2 picture with no pixels in it.
  f.bits = 40;
  std::vector<uint8_t> block(1024, 0);
  EXPECT_EQ(load(f, block.data(), nullptr, 1, 1024), ERROR_FILE_IO);
  EXPECT_EQ(image_read_u32(block.data(), 0), 7u);
  EXPECT_EQ(image_read_u32(block.data(), 8), 3u);
  EXPECT_EQ(block[32], 0);
  EXPECT_EQ(draw_target_current()->last_target, block.data());
}

TEST_F(BmpLoadTest, LegacyHeaderOfTheScreensPixelSizeIsClippedAndKept) {
  screen_close();
  open_screen(320, 200, 16);
  // The filling 0xEE differs from the picture's zero pixels, so written and untouched bytes can be
  // told apart.
  std::vector<uint8_t> block(4 + 100 * 50 * 2, 0xEE);
  // The 13-bit width is split over two bytes: 100 * 8 + 2 = 0x322, so this byte is 0x22 and the
  // next one 3. The 2 is the bytes per pixel, which matches the 16-bit screen.
  block[0] = static_cast<uint8_t>((100 & 31) << 3 | 2);
  block[1] = 100 >> 5;
  block[2] = 50;
  block[3] = 0;
  BmpFields f = fields(16);
  f.width = 200;
  f.height = 20;
  f.pixels.assign(200 * 2 * 20, 0);
  ASSERT_EQ(load(f, block.data(), nullptr, 1, static_cast<int64_t>(block.size())), ERROR_OK);
  EXPECT_EQ(block[0], (100 & 31) << 3 | 2);
  // A row of the block has 100 * 2 = 200 bytes. Row 19 is the last that the 20-row picture
  // reaches, and byte 198 begins its pixel 99.
  EXPECT_EQ(block[4 + 19 * 200 + 198], 0) << "last pixel of the last clipped row";
  EXPECT_EQ(block[4 + 19 * 200 + 200], 0xEE) << "first pixel below the clip";
}

TEST_F(BmpLoadTest, TargetsTheLoaderCannotFillAreRefusedBeforeAnyByteIsWritten) {
  struct Case {
    const char* name;
    std::vector<uint8_t> header;
    int64_t size;
  };
  // Most of these headers have a single thing wrong. A hundred rows of 16 bytes exceed 256, a
  // pitch of 8 is too short for four 4-byte pixels, 20 bytes are less than the 32-byte header, and
  // the last legacy image needs 4 + 8 * 8 * 4 = 260 bytes where 200 are stated.
  std::vector<Case> cases = {
      {"type7_three_bytes", {7, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 12, 0, 0, 0}, 256},
      {"type7_zero_bytes", {7, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 16, 0, 0, 0}, 256},
      {"type7_beyond_capacity", {7, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 100, 0, 0, 0, 16, 0, 0, 0}, 256},
      {"type7_overlapping_rows", {7, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 8, 0, 0, 0}, 256},
      {"type7_no_room_for_header", {7, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 16, 0, 0, 0}, 20},
      {"legacy_two_bytes_on_32bit_screen", {(4 << 3) | 2, 0, 4, 0}, 256},
      {"legacy_beyond_capacity", {(8 << 3) | 4, 0, 8, 0}, 200},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> block(256, 0xEE);
    std::copy(c.header.begin(), c.header.end(), block.begin());
    std::vector<uint8_t> before = block;
    EXPECT_EQ(load(picture_24bit(3, 2), block.data(), nullptr, 1, c.size), ERROR_ILLEGAL_FUNCTION_CALL) << c.name;
    EXPECT_EQ(block, before) << c.name;
  }
}

TEST_F(BmpLoadTest, BufferOfImageCreateKnowsItsOwnCapacity) {
  ImageBuffer* image = buffer(4, 2);
  uint8_t* bytes = static_cast<uint8_t*>(image);
  // Byte 12 is the low byte of the height field. No size is passed to the load that follows, so
  // the real capacity must come from what is known about the buffer and not from its header.
  bytes[12] = 200;  // the header now claims 200 rows the buffer does not have
  EXPECT_EQ(load(picture_24bit(3, 3), image), ERROR_ILLEGAL_FUNCTION_CALL);
  bytes[12] = 2;
  // With the true height back, a picture one row taller than the buffer is simply clipped.
  EXPECT_EQ(load(picture_24bit(3, 3), image), ERROR_OK);
  // The buffer needs 32 + 2 * 16 = 64 bytes, so a stated 40 is too small even though the real
  // memory would do.
  EXPECT_EQ(load(picture_24bit(3, 3), image, nullptr, 1, 40), ERROR_ILLEGAL_FUNCTION_CALL)
      << "a stated size below the buffer's own counts too";
}

TEST_F(BmpLoadTest, DeepPixelsIntoOneBytePerPixelAreRefused) {
  ImageBuffer* image = buffer(4, 4, 8, 9);
  EXPECT_EQ(load(picture_24bit(2, 2), image), ERROR_ILLEGAL_FUNCTION_CALL);
  EXPECT_EQ(pixel_at(image, 0, 0), 9u);
  // The destination had already become the drawing target when the pixel sizes were compared, and
  // it stays so after the refusal.
  EXPECT_EQ(draw_target_current()->last_target, image);
  BmpFields f = picture_8bit();
  ASSERT_EQ(load(f, image), ERROR_OK);
  EXPECT_EQ(pixel_at(image, 2, 1), 6u) << "indices go in unchanged on a 32-bit screen";
}

// The words beside the number for files the loader cannot use, from the frame, the headers, the
// rows, the run-length data and the raw reader.
struct WordsCase {
  const char* name;
  std::vector<uint8_t> bytes;
  int32_t error;
  const char* words;
  int32_t depth = 32;  // of the 4 x 4 destination
};

// Works on its own copy, so one good file can serve several cases. The length must not exceed the
// size, or resize would append zeros instead of cutting.
std::vector<uint8_t> cut(std::vector<uint8_t> bytes, size_t length) {
  bytes.resize(length);
  return bytes;
}

std::vector<uint8_t> with_offset(BmpFields f, int64_t offset) {
  f.pixel_offset = offset;
  return test::bmp_bytes(f);
}

// A function, because the files are built at run time from the helpers above; ValuesIn copies the
// returned vector.
std::vector<WordsCase> words_cases() {
  // This file has 14 + 40 + 1024 + 2 * 4 = 1086 bytes. Cutting it to 30 ends inside the info
  // header, and taking two bytes off the end damages just the top row, which is stored last.
  const std::vector<uint8_t> whole = test::bmp_bytes(picture_8bit());
  BmpFields rle = picture_8bit();
  rle.compression = 1;
  rle.pixels = {3, 1, 0, 0};  // a run and an end of line, then nothing
  std::vector<uint8_t> info_13 = whole;
  // Byte 14 is the low byte of the info header's size.
  info_13[14] = 13;
  // The 97 of the last case is one more than the 4 x 4 destination holds: a 32-byte header and 4 *
  // 16 bytes of pixels make 96.
  return {
      {"empty file", {}, ERROR_FILE_IO, "an empty file"},
      {"neither format", {'G', 'I', 'F'}, ERROR_FILE_IO, "neither a BMP nor a raw image file"},
      {"B but not BM", {0x42, 0x5A, 0, 0, 0, 0}, ERROR_FILE_IO, "neither a BMP nor a raw image file"},
      {"header cut short", cut(whole, 30), ERROR_FILE_IO, "truncated BMP header"},
      {"info header of 13 bytes", info_13, ERROR_FILE_IO, "unsupported BMP: info header of 13 bytes"},
      {"second row cut short", cut(whole, whole.size() - 2), ERROR_FILE_IO, "truncated: 1 of 2 rows present"},
      {"pixel data offset beyond the end", with_offset(picture_8bit(), 5000), ERROR_FILE_IO,
       "truncated: 0 of 2 rows present"},
      {"run-length data without its end", test::bmp_bytes(rle), ERROR_FILE_IO,
       "damaged run-length data: it ends before its end-of-bitmap code"},
      {"24-bit pixels into a 1-byte buffer", test::bmp_bytes(picture_24bit(2, 2)), ERROR_ILLEGAL_FUNCTION_CALL,
       "24-bit pixels do not fit 1-byte pixels", 8},
      {"raw length field cut short", {0xFE, 0x10, 0}, ERROR_FILE_IO, "truncated raw image file header"},
      {"raw payload of nothing", {0xFE, 0, 0, 0, 0}, ERROR_FILE_IO, "raw image file with an empty payload"},
      {"raw payload beyond the buffer", {0xFE, 0x61, 0, 0, 0, 7}, ERROR_FILE_IO,
       "raw payload of 97 bytes is larger than the buffer (96)"},
  };
}

void PrintTo(const WordsCase& c, std::ostream* os) { *os << c.name; }

class WordsCases : public BmpLoadTest, public ::testing::WithParamInterface<WordsCase> {};

TEST_P(WordsCases, GiveTheReasonBesideTheNumber) {
  const WordsCase& c = GetParam();
  EXPECT_EQ(load_bytes(c.bytes, buffer(4, 4, c.depth, 0)), c.error);
  EXPECT_STREQ(error_reason(), c.words);
}

// The case names contain spaces and hyphens, which test names do not allow, so the index is used
// instead.
INSTANTIATE_TEST_SUITE_P(Table, WordsCases, ::testing::ValuesIn(words_cases()),
                         [](const auto& param_info) { return "case" + std::to_string(param_info.index); });

TEST_F(BmpLoadTest, ReadFailuresAnywhereEndInFileIoWithTheLockReleased) {
  BmpFields f = picture_8bit();
  std::vector<uint8_t> bytes = test::bmp_bytes(f);
  write_file(dir().path("p.bmp"), bytes);
  // Every budget below what the load reads fails; the palette is read without an end test, so
  // a budget that ends inside it fails on the rows.
  bool loaded = false;
  // Lets reading fail after each possible number of bytes. Once a budget is enough, every larger
  // one must be too, and loaded remembers that the switch has happened. The range ends one past
  // the file size so that a load which reads up to the end has room to succeed.
  for (int64_t budget = 0; budget <= static_cast<int64_t>(bytes.size()) + 1; ++budget) {
    ImageBuffer* image = buffer(4, 4);
    FileFaults faults;
    faults.read_budget = budget;
    file_faults_set(faults);
    int32_t result = picture_load(test::temp_string(dir().path("p.bmp")), image, nullptr, 1);
    // The fault settings outlast the call, so they are cleared at once, before any check or the
    // next buffer.
    file_faults_clear();
    EXPECT_TRUE(test::screen_lock_free()) << budget;
    if (loaded) {
      ASSERT_EQ(result, ERROR_OK) << budget;
    } else if (result == ERROR_OK) {
      loaded = true;
      EXPECT_EQ(pixel_at(image, 2, 1), from_index(6));
      EXPECT_GT(budget, static_cast<int64_t>(bytes.size()) - 20) << "the whole pixel area was read";
    } else {
      ASSERT_EQ(result, ERROR_FILE_IO) << budget;
      // The top row is stored last, so pixel (0, 0) keeps its fill even when the budget was enough
      // for the bottom row.
      EXPECT_EQ(pixel_at(image, 0, 0), 0xFFFF00FFu) << budget;
    }
  }
  EXPECT_TRUE(loaded);
}

}  // namespace
}  // namespace bp
