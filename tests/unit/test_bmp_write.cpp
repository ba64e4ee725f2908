// BMP output: header fields, row conversion and padding per pixel size, the palette, the screen
// as source, refusals, and an independent decoder reading the files back.
#include <stb/stb_image.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/runtime_error.h"
#include "image/bmp_write.h"
#include "image/image_buffer.h"
#include "image/picture_save.h"
#include "screen/graphics_screen.h"
#include "test_support.h"

namespace bp {
namespace {

using Bytes = std::vector<uint8_t>;
using test::read_file;
using test::save;  // a BMP save ignores the byte count: every save here passes 0
using test::ScreenTest;
using test::TempDir;
using test::write_file;

class BmpWriteTest : public ScreenTest {};

// These helpers do not compare the offset with the vector's size, so the tests assert the file
// size before reading header fields.
uint32_t u32(const Bytes& b, size_t offset) { return image_read_u32(b.data(), offset); }
uint16_t u16(const Bytes& b, size_t offset) { return image_read_u16(b.data(), offset); }

// Pixels start 32 bytes into the buffer, and the pitch is the 32-bit field at offset 16. With a
// pitch of 3200, row 599 starts at 32 + 599 * 3200 = 1916832. Widening y to size_t keeps the
// product out of 32-bit arithmetic.
uint8_t* row_of(ImageBuffer* image, uint32_t y) {
  return static_cast<uint8_t*>(image) + 32 + size_t{y} * image_read_u32(image, 16);
}

// A type-7 header in memory the library did not make, followed by `area` zero bytes.
Bytes type7_memory(uint32_t bytes, uint32_t width, uint32_t height, uint32_t pitch, size_t area) {
  Bytes m = test::type7_header(bytes, width, height, pitch);
  m.resize(32 + area, 0);
  return m;
}

TEST_F(BmpWriteTest, MainSequenceBufferGivesThe24BitFileBottomUp) {
  TempDir dir;
  ImageBuffer* image = image_create(800, 600, 0, 0, static_cast<int32_t>(0x80000000u));
  ASSERT_NE(image, nullptr);
  // Marking the first pixel of the top and bottom rows with different colours shows both the row
  // order and the byte order in the file.
  const uint32_t top = 0x00445566, bottom = 0x00112233;
  std::memcpy(row_of(image, 0), &top, 4);
  std::memcpy(row_of(image, 599), &bottom, 4);

  EXPECT_EQ(save(dir.path("beispiel.bmp"), image, 0), ERROR_OK);
  Bytes f = read_file(dir.path("beispiel.bmp"));
  // A row is 800 * 3 = 2400 bytes and needs no padding, so the file is 54 + 600 * 2400 bytes.
  ASSERT_EQ(f.size(), 1440054u);
  EXPECT_EQ(f[0], 'B');
  EXPECT_EQ(f[1], 'M');
  EXPECT_EQ(u32(f, 2), 1440054u);
  EXPECT_EQ(u32(f, 6), 0u);
  // Pixel data follows the 14-byte file header and the 40-byte info header directly, as a 24-bit
  // file has no palette.
  EXPECT_EQ(u32(f, 10), 54u);
  EXPECT_EQ(u32(f, 14), 40u);
  EXPECT_EQ(u32(f, 18), 800u);
  EXPECT_EQ(u32(f, 22), 600u);
  EXPECT_EQ(u16(f, 26), 1u);
  EXPECT_EQ(u16(f, 28), 24u);
  EXPECT_EQ(u32(f, 30), 0u);
  EXPECT_EQ(u32(f, 34), 1440000u);
  EXPECT_EQ(u32(f, 38), 2834u);
  EXPECT_EQ(u32(f, 42), 2834u);
  EXPECT_EQ(u32(f, 46), 0u);
  EXPECT_EQ(u32(f, 50), 0u);
  // The first file row is the source's bottom row: 0x00112233 comes out as 33 22 11 without its
  // alpha byte. The next pixel was not touched and still has the buffer's magenta fill.
  EXPECT_EQ(Bytes(f.begin() + 54, f.begin() + 60), (Bytes{0x33, 0x22, 0x11, 0xFF, 0x00, 0xFF}));
  EXPECT_EQ(Bytes(f.begin() + 54 + 599 * 2400, f.begin() + 57 + 599 * 2400), (Bytes{0x66, 0x55, 0x44}));
  image_destroy(image);
}

// Rows go out many to a write: in a picture of more rows than one write takes, every file row
// is still the source row's pixels, blue, green, red, and the last alpha byte on the first pad
// byte where there is one, never on the next row.
TEST_F(BmpWriteTest, TallPicturesGiveEveryRowAsItsOwn) {
  TempDir dir;
  // Both widths give 12-byte file rows: 4 pixels fill them exactly, while 3 pixels use 9 bytes and
  // leave 3 for padding.
  for (int32_t width : {4, 3}) {
    const uint32_t height = 6000;
    ImageBuffer* image = image_create(width, static_cast<int32_t>(height), 0, 32, 0);
    ASSERT_NE(image, nullptr);
    for (uint32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        // The pixel value depends on both row and column, so a row that is repeated, skipped or
        // swapped between two writes shows up as a mismatch.
        uint32_t v = (y * 0x9E3779B1u) ^ (static_cast<uint32_t>(x) * 0x85EBCA77u);
        std::memcpy(row_of(image, y) + 4 * x, &v, 4);
      }
    }
    ASSERT_EQ(save(dir.path("tall.bmp"), image, 0), ERROR_OK);
    Bytes f = read_file(dir.path("tall.bmp"));
    const size_t row = 12;
    ASSERT_EQ(f.size(), 54 + row * height);
    int64_t wrong = 0;
    for (uint32_t y = 0; y < height; ++y) {
      const uint8_t* source = row_of(image, y);
      Bytes want(row, 0);
      for (int32_t x = 0; x < width; ++x) std::copy_n(source + 4 * x, 3, want.begin() + 3 * x);
      // For width 3 the byte at index 9 is expected to be source byte 11, the alpha of the last
      // pixel. Width 4 has no pad byte, so nothing is expected there.
      if (3 * width < 12) want[static_cast<size_t>(3 * width)] = source[4 * width - 1];
      // Source row y is file row height - 1 - y. Whole rows are counted, which keeps a failure to
      // one message per width.
      wrong += !std::equal(want.begin(), want.end(), f.begin() + 54 + (height - 1 - y) * row);
    }
    EXPECT_EQ(wrong, 0) << width;
    image_destroy(image);
  }
}

// One row of one pixel size: the source row's bytes (pitch bytes, slack included) and the row
// the file gets.
struct RowCase {
  const char* what;
  int32_t depth, width;
  // This must be exactly one pitch long, which the test asserts before copying it into the buffer.
  Bytes source_row;
  Bytes file_row;
};

// Failure messages show the case's description instead of the struct's raw bytes.
void PrintTo(const RowCase& c, std::ostream* os) { *os << c.what; }

class BmpRows : public ScreenTest, public ::testing::WithParamInterface<RowCase> {};

TEST_P(BmpRows, FileRowHoldsTheConvertedPixelsAndPadding) {
  const RowCase& c = GetParam();
  TempDir dir;
  // The single row is overwritten in full below, so the fill pattern appears in the file only if
  // the wrong memory is read.
  ImageBuffer* image = image_create(c.width, 1, 0xA5A5A5A5, c.depth, 0);
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(c.source_row.size(), image_read_u32(image, 16));
  std::copy(c.source_row.begin(), c.source_row.end(), row_of(image, 0));
  // The 8-bit cases take their palette from this array. Its colours do not matter, since only the
  // bytes after the palette are compared.
  uint32_t palette[256] = {};

  EXPECT_EQ(save(dir.path("row.bmp"), image, 0, palette), ERROR_OK);
  Bytes f = read_file(dir.path("row.bmp"));
  // An 8-bit file has 256 palette entries of 4 bytes between the headers and the pixels: 54 + 1024
  // = 1078.
  size_t offset = c.depth == 8 ? 1078 : 54;
  ASSERT_EQ(f.size(), offset + c.file_row.size());
  // The image size field counts the padding too, so it equals the length of the whole file row.
  EXPECT_EQ(u32(f, 34), c.file_row.size());
  EXPECT_EQ(Bytes(f.begin() + static_cast<std::ptrdiff_t>(offset), f.end()), c.file_row);
  image_destroy(image);
}

// The bytes between the last pixel and the pitch get a recognisable value, so slack that leaks
// into the file can be told from real padding.
Bytes with_slack(Bytes row, size_t pitch, uint8_t fill) {
  row.resize(pitch, fill);
  return row;
}

// File rows are rounded up to 4 bytes: five 16-bit pixels give 15 bytes and one pad. Widening is
// traced by 0x8410, stored as 10 84: red 16 becomes (16 << 3) | (16 >> 2) = 0x84 and green 32
// becomes (32 << 2) | (32 >> 4) = 0x82, giving 84 82 84. In the 1-byte case of width 2, the pad
// bytes 0x12 and 0x13 are simply the next bytes of the source row.
INSTANTIATE_TEST_SUITE_P(
    Table, BmpRows,
    ::testing::Values(
        RowCase{"width 1, 4 bytes: alpha lands on the pad byte", 32, 1,
                with_slack({0x44, 0x33, 0x22, 0x11}, 16, 0x77), {0x44, 0x33, 0x22, 0x11}},
        RowCase{"width 3, 4 bytes: alpha on the first pad byte, the rest zero", 32, 3,
                with_slack({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 16, 0x77), {1, 2, 3, 5, 6, 7, 9, 10, 11, 12, 0, 0}},
        RowCase{"width 4, 4 bytes: no pad bytes, no alpha", 32, 4,
                {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, {1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15}},
        RowCase{"width 5, 2 bytes: channels widened by repeating their top bits", 16, 5,
                with_slack({0xFF, 0xFF, 0x10, 0x84, 0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00}, 16, 0x77),
                {0xFF, 0xFF, 0xFF, 0x84, 0x82, 0x84, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0x00}},
        RowCase{"width 2, 1 byte: the pad carries the row's slack", 8, 2,
                {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F},
                {0x10, 0x11, 0x12, 0x13}},
        RowCase{"width 16, 1 byte: no pad bytes", 8, 16, Bytes(16, 0x42), Bytes(16, 0x42)}));

TEST_F(BmpWriteTest, PaletteComesFromTheCallersArrayOrTheDevicePalette) {
  TempDir dir;
  // An 8-bit screen is opened because the second save passes no array and falls back to the device
  // palette.
  open_screen(4, 4, 8);
  ImageBuffer* image = image_create(2, 2, 7, 8, 0);
  ASSERT_NE(image, nullptr);
  uint32_t palette[256] = {};
  // Components in the caller's array are 6-bit with red in the lowest byte. They are shifted left
  // by 2, so 3F, 20, 10 become FC, 80, 40, written as blue, green, red, 0.
  palette[7] = 0x003F2010;
  palette[8] = 0x00FFFFFF;  // components beyond 6 bits keep their low 8 bits after the shift
  EXPECT_EQ(save(dir.path("array.bmp"), image, 0, palette), ERROR_OK);
  // Device palette entries already hold 8-bit components: FC, 80, 40 must reach the file
  // unshifted, which gives the same bytes as entry 7 of the array.
  screen_current()->device_palette[7] = 0x00FC8040;
  EXPECT_EQ(save(dir.path("device.bmp"), image, 0), ERROR_OK);

  Bytes from_array = read_file(dir.path("array.bmp"));
  Bytes from_device = read_file(dir.path("device.bmp"));
  ASSERT_EQ(from_array.size(), 1078u + 2 * 4);
  EXPECT_EQ(u32(from_array, 46), 256u);
  EXPECT_EQ(u32(from_array, 50), 256u);
  EXPECT_EQ(u16(from_array, 28), 8u);
  // Entry 7 starts at 54 + 7 * 4, and entry 8 follows it. In entry 8, 0xFF << 2 is 0x3FC, of which
  // the low byte FC remains.
  EXPECT_EQ(Bytes(from_array.begin() + 54 + 28, from_array.begin() + 54 + 36),
            (Bytes{0xFC, 0x80, 0x40, 0x00, 0xFC, 0xFC, 0xFC, 0x00}));
  EXPECT_EQ(Bytes(from_device.begin() + 54 + 28, from_device.begin() + 54 + 32), (Bytes{0xFC, 0x80, 0x40, 0x00}));
  image_destroy(image);
}

// Sources whose headers give no rows or no pixel size that has a row conversion.
struct ShapeCase {
  const char* what;
  Bytes header;
  // The expected size in bytes, where 0 means that the save must leave no file at all.
  size_t file_size;
  int32_t result;
};

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.what; }

class BmpShapes : public ScreenTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(BmpShapes, HeaderOnlyAndTheResultTheRowsDecide) {
  const ShapeCase& c = GetParam();
  TempDir dir;
  Bytes memory = c.header;
  // The 256 zero bytes after the header give the cases with a few rows pixel memory to read.
  memory.resize(memory.size() + 256, 0);
  uint32_t palette[256] = {};
  EXPECT_EQ(save(dir.path("shape.bmp"), memory.data(), 0, palette), c.result);
  // A failed save makes no file (file_size 0).
  EXPECT_EQ(std::filesystem::exists(dir.path("shape.bmp")), c.file_size > 0);
  if (c.file_size > 0) {
    EXPECT_EQ(read_file(dir.path("shape.bmp")).size(), c.file_size);
  }
}

// A legacy header packs the width and the bytes per pixel into its first 16 bits, with the size in
// the low three: 0x0025 is width 4 at 5 bytes, and 0x0020 is width 4 with size 0, which takes the
// screen's size. That last case writes one row of 4 * 3 = 12 bytes. An unsupported size matters
// only when there are rows: 3 bytes at height 0 still gives a 54-byte file, whereas width 0 with
// rows is an error.
INSTANTIATE_TEST_SUITE_P(
    Table, BmpShapes,
    ::testing::Values(ShapeCase{"height 0, 1 byte: header and palette", type7_memory(1, 4, 0, 16, 0), 1078, ERROR_OK},
                      ShapeCase{"height 0, 4 bytes: header only", type7_memory(4, 4, 0, 16, 0), 54, ERROR_OK},
                      ShapeCase{"3 bytes with rows", type7_memory(3, 4, 2, 16, 0), 0, ERROR_FILE_IO},
                      ShapeCase{"3 bytes without rows", type7_memory(3, 4, 0, 16, 0), 54, ERROR_OK},
                      ShapeCase{"legacy 5 bytes with rows", Bytes{0x25, 0x00, 0x02, 0x00}, 0, ERROR_FILE_IO},
                      ShapeCase{"legacy 0 bytes takes the screen's 4", Bytes{0x20, 0x00, 0x01, 0x00}, 54 + 12,
                                ERROR_OK},
                      ShapeCase{"width 0 with rows, 1 byte", type7_memory(1, 0, 2, 0, 0), 0, ERROR_FILE_IO},
                      ShapeCase{"width 0 with rows, 4 bytes", type7_memory(4, 0, 0x7FFFFFFF, 0, 0), 0,
                                ERROR_FILE_IO},
                      ShapeCase{"legacy width 0 with rows", Bytes{0x02, 0x00, 0x05, 0x00}, 0, ERROR_FILE_IO}));

// A pixel size with no row conversion fails after the header was written: the failed save
// leaves no file behind, and an existing one as it was.
TEST_F(BmpWriteTest, OddPixelSizeFailsAndLeavesNoFile) {
  TempDir dir;
  // Two rows of pitch 16 fit the 32 bytes exactly, and 5 pixels of 3 bytes fit the pitch, so the
  // pixel size is the only reason left for the failure.
  Bytes memory = type7_memory(3, 5, 2, 16, 32);
  EXPECT_EQ(save(dir.path("odd.bmp"), memory.data(), 0), ERROR_FILE_IO);
  EXPECT_STREQ(error_reason(), "no BMP pixel format for 3 bytes per pixel");
  EXPECT_FALSE(std::filesystem::exists(dir.path("odd.bmp")));
  // The two bytes stand for an older file at the same path, and they must survive the failed save.
  write_file(dir.path("odd.bmp"), {1, 2});
  EXPECT_EQ(save(dir.path("odd.bmp"), memory.data(), 0), ERROR_FILE_IO);
  EXPECT_EQ(read_file(dir.path("odd.bmp")), (Bytes{1, 2}));
}

TEST_F(BmpWriteTest, ScreenIsWrittenFromItsWorkPage) {
  TempDir dir;
  open_screen(5, 3, 8);
  GraphicsScreen* s = screen_current();
  // The page's rows lie directly behind each other, 5 bytes apart, so one index from 0 to 14 fills
  // all three rows.
  for (int i = 0; i < 15; ++i) s->pages[0][i] = static_cast<uint8_t>(i + 1);
  EXPECT_EQ(save(dir.path("screen.bmp"), nullptr, 0), ERROR_OK);
  Bytes f = read_file(dir.path("screen.bmp"));
  // Each 5-byte row is padded to 8. Unlike the image buffer rows above, where pad bytes carry
  // slack, the pad bytes here must be zero, not the first pixels of the next row.
  ASSERT_EQ(f.size(), 1078u + 3 * 8);
  EXPECT_EQ(u32(f, 18), 5u);
  EXPECT_EQ(u32(f, 22), 3u);
  EXPECT_EQ(Bytes(f.begin() + 1078, f.end()),
            (Bytes{11, 12, 13, 14, 15, 0, 0, 0, 6, 7, 8, 9, 10, 0, 0, 0, 1, 2, 3, 4, 5, 0, 0, 0}));
  // Entry 1 of the default palette (0x00AA0000: blue 170) as blue, green, red, 0.
  EXPECT_EQ(Bytes(f.begin() + 58, f.begin() + 62), (Bytes{0xAA, 0x00, 0x00, 0x00}));
  EXPECT_TRUE(test::screen_lock_free());

  open_screen(2, 2, 32);
  // The screen is fetched again after the second open_screen, so the pixels go to the new screen's
  // page.
  s = screen_current();
  const uint8_t pixels[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  std::memcpy(s->pages[0], pixels, 16);
  EXPECT_EQ(save(dir.path("screen.bmp"), nullptr, 0), ERROR_OK);
  f = read_file(dir.path("screen.bmp"));
  // The bottom row comes first: two pixels give 6 bytes, then the last pixel's alpha, 16, falls on
  // the first pad byte and the second is 0.
  EXPECT_EQ(Bytes(f.begin() + 54, f.end()), (Bytes{9, 10, 11, 13, 14, 15, 16, 0, 1, 2, 3, 5, 6, 7, 8, 0}));
}

// This is a plain TEST without the screen fixture, because the cases depend on no screen being
// open. A save may then proceed only if the pixel size comes from the header and, for 8-bit
// output, the palette comes from the caller.
TEST(BmpWithoutScreen, SavesThatNeedTheScreenAreRefusedAndNoFileIsMade) {
  TempDir dir;
  uint32_t palette[256] = {};
  palette[3] = 0x00010203;
  struct Case {
    const char* what;
    // The first case is a legacy header of width 2 whose size bits are 0, so its pixel size would
    // have to come from the screen.
    Bytes memory;
    const uint32_t* palette;
    int32_t result;
  } cases[] = {
      {"legacy header without a pixel size", Bytes{0x10, 0x00, 0x01, 0x00, 0, 0, 0, 0}, palette,
       ERROR_ILLEGAL_FUNCTION_CALL},
      {"8-bit output without a palette array", type7_memory(1, 2, 1, 16, 16), nullptr, ERROR_ILLEGAL_FUNCTION_CALL},
      {"8-bit output with a palette array", type7_memory(1, 2, 1, 16, 16), palette, ERROR_OK},
      {"24-bit output", type7_memory(4, 2, 1, 16, 16), nullptr, ERROR_OK},
  };
  for (const Case& c : cases) {
    std::string path = dir.path("refused.bmp");
    EXPECT_EQ(save(path, c.memory.data(), 0, c.palette), c.result) << c.what;
    // The stored error must match the returned one, and that includes ERROR_OK after a successful
    // save.
    EXPECT_EQ(error_get(), c.result) << c.what;
    EXPECT_EQ(std::filesystem::exists(path), c.result == ERROR_OK) << c.what;
    // The cases share one path, so a file left by a successful save would spoil the existence
    // check of the next case.
    std::filesystem::remove(path);
  }
}

// This buffer comes from image_create, unlike the caller-owned memory of type7_memory, and a save
// must refuse fields that describe more than was allocated. The 4 x 4 image has 64 pixel bytes: 5
// rows of 16 need 80, and 4 rows of 32 need 128.
TEST_F(BmpWriteTest, HeadersReachingPastTheBuffersMemoryAreRefused) {
  TempDir dir;
  ImageBuffer* image = image_create(4, 4, 0, 32, 0);
  ASSERT_NE(image, nullptr);
  auto* fields = static_cast<uint8_t*>(image);
  const uint32_t kept_height = 4, kept_pitch = 16;
  struct Case {
    const char* what;
    // The largest fields test the arithmetic: 0xFFFFFFFF * 0xFFFFFFFF wraps to 1 in 32 bits, which
    // would look as if it fitted.
    uint32_t height, pitch;
  } cases[] = {{"more rows", 5, 16}, {"longer pitch", 4, 32}, {"largest fields", 0xFFFFFFFFu, 0xFFFFFFFFu}};
  for (const Case& c : cases) {
    std::memcpy(fields + 12, &c.height, 4);
    std::memcpy(fields + 16, &c.pitch, 4);
    EXPECT_EQ(save(dir.path("big.bmp"), image, 0), ERROR_ILLEGAL_FUNCTION_CALL) << c.what;
    EXPECT_FALSE(std::filesystem::exists(dir.path("big.bmp"))) << c.what;
  }
  // With the original height and pitch back, the same buffer saves normally, so the refusals came
  // from the changed fields alone.
  std::memcpy(fields + 12, &kept_height, 4);
  std::memcpy(fields + 16, &kept_pitch, 4);
  EXPECT_EQ(save(dir.path("big.bmp"), image, 0), ERROR_OK);

  // A legacy header in the same memory: 8191 pixels wide at 4 bytes.
  const uint8_t legacy[4] = {0xFC, 0xFF, 0x01, 0x00};
  // The first 16 bits are 0xFFFC: width 0xFFFC >> 3 = 8191 and size 4 in the low bits. One such
  // row needs 32764 bytes, far more than the 64 pixel bytes of this image.
  std::memcpy(fields, legacy, 4);
  EXPECT_EQ(save(dir.path("legacy.bmp"), image, 0), ERROR_ILLEGAL_FUNCTION_CALL);
  image_destroy(image);
}

TEST_F(BmpWriteTest, OneByteRowsWithAPitchBeyondTheRowBufferAreCutToTheFileRow) {
  TempDir dir;
  Bytes memory = type7_memory(1, 2, 2, 64, 128);
  // Each byte holds its own offset, so the expected values show where the file row was read: row 1
  // starts at 64, one pitch in. Of 64, 65, 66, 67 the first two are pixels and the others are
  // slack on the pad bytes.
  for (size_t i = 0; i < 128; ++i) memory[32 + i] = static_cast<uint8_t>(i);
  uint32_t palette[256] = {};
  EXPECT_EQ(save(dir.path("wide.bmp"), memory.data(), 0, palette), ERROR_OK);
  Bytes f = read_file(dir.path("wide.bmp"));
  EXPECT_EQ(Bytes(f.begin() + 1078, f.end()), (Bytes{64, 65, 66, 67, 0, 1, 2, 3}));
}

TEST_F(BmpWriteTest, FailedWritesAreFileErrors) {
  TempDir dir;
  ImageBuffer* image = image_create(3, 3, 0, 8, 0);
  ASSERT_NE(image, nullptr);
  uint32_t palette[256] = {};
  // Header 54, palette 1024, three rows of 4.
  for (int64_t budget : {0, 53, 54, 1077, 1078, 1089}) {
    // The budgets stop the save at the first byte, one byte short of the headers, right after
    // them, one short of the palette, right after it, and one byte short of the full 1078 + 3 * 4
    // = 1090.
    file_faults_set(FileFaults{.write_budget = budget});
    EXPECT_EQ(save(dir.path("fail.bmp"), image, 0, palette), ERROR_FILE_IO) << budget;
    // The faults stay set until cleared, so this must happen before other file work.
    file_faults_clear();
  }
  // A budget of exactly the file's size must succeed, which shows that the save writes no more
  // than these 1090 bytes.
  file_faults_set(FileFaults{.write_budget = 1090});
  EXPECT_EQ(save(dir.path("fail.bmp"), image, 0, palette), ERROR_OK);
  file_faults_clear();
  image_destroy(image);
}

// Files read back by an independent decoder give the pixels the buffer holds.
struct DecodeCase {
  int32_t depth, width, height;
};

// Depth and size identify the case in a failure message.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.depth << " bits, " << c.width << 'x' << c.height; }

class BmpDecodes : public ScreenTest, public ::testing::WithParamInterface<DecodeCase> {};

// Repeats the top bits in the freed low bits so that full scale stays full scale: for 5 bits, 31
// gives (31 << 3) | (31 >> 2) = 255. The second shift, 2 * bits - 8, must not be negative, so bits
// has to be at least 4.
uint8_t widen(uint32_t v, int bits) { return static_cast<uint8_t>((v << (8 - bits)) | (v >> (2 * bits - 8))); }

TEST_P(BmpDecodes, IndependentDecoderSeesTheBuffersColours) {
  const DecodeCase& c = GetParam();
  TempDir dir;
  ImageBuffer* image = image_create(c.width, c.height, 0, c.depth, 0);
  ASSERT_NE(image, nullptr);
  uint32_t palette[256];
  // The three 6-bit components step by 1, 3 and 7, so swapped channels are noticed: entry 10 has
  // red 10, green 30 and blue 70 & 63 = 6.
  for (uint32_t i = 0; i < 256; ++i) palette[i] = (i & 63) | (((i * 3) & 63) << 8) | (((i * 7) & 63) << 16);

  std::vector<uint8_t> expected;  // red, green, blue per pixel, top row first
  for (int32_t y = 0; y < c.height; ++y) {
    uint8_t* row = row_of(image, static_cast<uint32_t>(y));
    for (int32_t x = 0; x < c.width; ++x) {
      // Multiplying by a large odd constant spreads the position over all 32 bits. The 8- and
      // 16-bit pixels are taken from the top bits, which vary more than the low ones.
      uint32_t seed = static_cast<uint32_t>(y * 131 + x * 37) * 2654435761u;
      if (c.depth == 8) {
        auto index = static_cast<uint8_t>(seed >> 24);
        row[x] = index;
        uint32_t p = palette[index];
        // The expected colour applies the same shift by 2 as the caller's palette gets in the
        // file, with red from the lowest byte.
        expected.insert(expected.end(), {static_cast<uint8_t>((p & 0xFF) << 2), static_cast<uint8_t>(((p >> 8) & 0xFF) << 2),
                                         static_cast<uint8_t>(((p >> 16) & 0xFF) << 2)});
      } else if (c.depth == 16) {
        auto pixel = static_cast<uint16_t>(seed >> 16);
        std::memcpy(row + 2 * x, &pixel, 2);
        expected.insert(expected.end(), {widen(pixel >> 11, 5), widen((pixel >> 5) & 0x3F, 6), widen(pixel & 0x1F, 5)});
      } else {
        // The seed's top byte becomes the pixel's alpha. It is left out of the expected colours
        // because a 24-bit file has no alpha channel.
        std::memcpy(row + 4 * x, &seed, 4);
        expected.insert(expected.end(), {static_cast<uint8_t>(seed >> 16), static_cast<uint8_t>(seed >> 8),
                                         static_cast<uint8_t>(seed)});
      }
    }
  }

  std::string path = dir.path("decode.bmp");
  ASSERT_EQ(save(path, image, 0, palette), ERROR_OK);
  int w = 0, h = 0, channels = 0;
  // Asking for 3 channels gives tightly packed red, green, blue rows from the top, the same layout
  // as expected, so one memcmp can compare the whole picture.
  stbi_uc* decoded = stbi_load(path.c_str(), &w, &h, &channels, 3);
  ASSERT_NE(decoded, nullptr) << stbi_failure_reason();
  EXPECT_EQ(w, c.width);
  EXPECT_EQ(h, c.height);
  EXPECT_EQ(std::memcmp(decoded, expected.data(), expected.size()), 0);
  // The pixels were allocated by stb_image and must be released through its own function.
  stbi_image_free(decoded);
  image_destroy(image);
}

// The widths cover different paddings: 1, 7 and 64 pixels leave 3, 1 and 0 pad bytes at 8 bits,
// and 1, 3 and 0 in the 24-bit files.
INSTANTIATE_TEST_SUITE_P(Table, BmpDecodes,
                         ::testing::Values(DecodeCase{8, 1, 3}, DecodeCase{8, 7, 5}, DecodeCase{8, 64, 9},
                                           DecodeCase{16, 1, 3}, DecodeCase{16, 7, 5}, DecodeCase{16, 64, 9},
                                           DecodeCase{32, 1, 3}, DecodeCase{32, 7, 5}, DecodeCase{32, 64, 9}));

}  // namespace
}  // namespace bp
