/*
 * Run-length (RLE8 and RLE4) bitmap data is loaded into image buffers and onto the screen, and the
 * pixels are compared with expectations. Short streams carry a hand-written map of palette
 * indices: rle_picture wraps the stream in header fields, the fixture loads it, and expected_pixel
 * turns the map into colours. For long data, long_rle8_data generates a repeatable stream and
 * rle8_model, a plain second decoder, supplies both the expected indices and the expected result.
 * Cut-off data must give an error and still leave the pixels decoded before the cut.
 */
#include <string>
#include <vector>

#include "bmp_load_test.h"
#include "image/bmp_rle.h"
#include "screen/graphics_screen.h"

namespace bp {
namespace {

using test::BmpFields;
using test::BmpLoadTest;
using test::palette_colour;
using test::palette_of;
using test::pixel_at;

// Opaque magenta, the value an untouched buffer pixel must still have. It is compared as a whole,
// alpha included.
constexpr uint32_t kFill = 0xFFFF00FF;

struct RleCase {
  const char* name;
  uint32_t compression;
  // The raw code stream. In RLE8, 3, 5 is a run of three pixels of index 5; a first byte of 0
  // starts an escape: 0 ends the line, 1 ends the bitmap, 2 is a delta, and 3 or more counts
  // literal indices.
  std::vector<uint8_t> data;
  // The picture's rows, top first: a hex digit is the palette index the pixel must show, '.'
  // a pixel the data never set (it keeps the buffer's fill).
  std::vector<std::string> rows;
  // Cases whose data stops before the end-of-bitmap code set ERROR_FILE_IO; their rows still list
  // what was decoded up to that point.
  int32_t error = ERROR_OK;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failures instead of a
// dump of the struct's bytes.
void PrintTo(const RleCase& c, std::ostream* os) { *os << c.name; }

// Pictures are 4 x 3; the buffer is one pixel wider and taller, to show that nothing spills.
const RleCase kCases[] = {
    {"runs_and_end_of_line", BMP_BI_RLE8, {3, 5, 1, 6, 0, 0, 4, 7, 0, 0, 2, 8, 2, 9, 0, 1}, {"8899", "7777", "5556"}},
    {"absolute_with_pad", BMP_BI_RLE8, {0, 3, 1, 2, 3, 0, 1, 4, 0, 0, 0, 4, 5, 6, 7, 8, 0, 1}, {"....", "5678", "1234"}},
    {"delta_moves_right_and_up", BMP_BI_RLE8, {1, 1, 0, 2, 2, 1, 1, 2, 0, 1}, {"....", "...2", "1..."}},
    {"delta_within_the_line", BMP_BI_RLE8, {1, 1, 0, 2, 2, 0, 1, 3, 0, 1}, {"....", "....", "1..3"}},
    {"early_end_of_line_and_bitmap", BMP_BI_RLE8, {2, 1, 0, 0, 1, 2, 0, 1}, {"....", "2...", "11.."}},
    {"run_past_the_row_is_clipped", BMP_BI_RLE8, {6, 1, 0, 0, 0, 1}, {"....", "....", "1111"}},
    {"absolute_past_the_row_is_clipped", BMP_BI_RLE8, {0, 6, 1, 2, 3, 4, 5, 6, 0, 1}, {"....", "....", "1234"}},
    {"delta_past_the_picture", BMP_BI_RLE8, {1, 1, 0, 2, 255, 255, 1, 2, 0, 1}, {"....", "....", "1..."}},
    {"lines_past_the_top", BMP_BI_RLE8, {0, 0, 0, 0, 0, 0, 0, 0, 1, 3, 0, 1}, {"....", "....", "...."}},
    {"data_ends_before_end_of_bitmap", BMP_BI_RLE8, {3, 5, 0, 0, 2, 7}, {"....", "77..", "555."}, ERROR_FILE_IO},
    {"data_ends_inside_absolute_run", BMP_BI_RLE8, {2, 1, 0, 0, 0, 4, 9, 9}, {"....", "99..", "11.."}, ERROR_FILE_IO},
    {"data_ends_inside_delta", BMP_BI_RLE8, {2, 1, 0, 2, 1}, {"....", "....", "11.."}, ERROR_FILE_IO},
    {"no_data", BMP_BI_RLE8, {}, {"....", "....", "...."}, ERROR_FILE_IO},
    {"rle4_runs_alternate_nibbles", BMP_BI_RLE4, {3, 0x12, 0, 0, 4, 0xAB, 0, 1}, {"....", "abab", "121."}},
    {"rle4_absolute_odd_counts", BMP_BI_RLE4, {0, 3, 0x12, 0x30, 0, 0, 0, 5, 0x45, 0x67, 0x80, 0, 0, 1},
     {"....", "4567", "123."}},
    {"rle4_delta", BMP_BI_RLE4, {1, 0x50, 0, 2, 1, 1, 2, 0x77, 0, 1}, {"....", "..77", "5..."}},
};

// Callers that need another size or palette overwrite those fields in the returned value.
BmpFields rle_picture(uint32_t compression, std::vector<uint8_t> data) {
  BmpFields f;
  f.bits = compression == BMP_BI_RLE8 ? 8 : 4;
  f.compression = compression;
  // The palette size follows from the bits set above: 256 entries for RLE8, 16 for RLE4.
  f.palette = palette_of(1u << f.bits);
  f.width = 4;
  f.height = 3;
  f.pixels = std::move(data);
  return f;
}

// A map character becomes the full pixel: 'b' is read as hex 11, so the result is palette colour
// 11 with alpha 0xFF.
uint32_t expected_pixel(char c) {
  if (c == '.') return kFill;
  uint32_t index = static_cast<uint32_t>(std::stoi(std::string(1, c), nullptr, 16));
  return 0xFF000000u | palette_colour(index);
}

class RleCases : public BmpLoadTest, public ::testing::WithParamInterface<RleCase> {};

// The loop covers the whole 5 x 4 buffer, not just the 4 x 3 picture. The extra column and row
// must equal kFill, which catches a run written past its row or a line past the top.
TEST_P(RleCases, DecodedPixelsLandAndUnsetOnesKeepTheBuffer) {
  const RleCase& c = GetParam();
  ImageBuffer* image = buffer(5, 4);
  EXPECT_EQ(load(rle_picture(c.compression, c.data), image), c.error);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 5; ++x) {
      // The bounds test comes first because c.rows has no entry for x 4 or y 3.
      uint32_t want = y < 3 && x < 4 ? expected_pixel(c.rows[static_cast<size_t>(y)][static_cast<size_t>(x)]) : kFill;
      EXPECT_EQ(pixel_at(image, x, y), want) << "x " << x << " y " << y;
    }
  }
  // This holds for the error cases too: a load that fails midway must not keep the screen lock.
  EXPECT_TRUE(test::screen_lock_free());
}

// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique,
// so a new case has to be named accordingly.
INSTANTIATE_TEST_SUITE_P(Table, RleCases, ::testing::ValuesIn(kCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The 2 x 2 buffer takes the picture's top left corner. The data starts with the bottom row, 5556,
// which lies at y 2 outside the buffer, yet its codes must be consumed to reach 7777 and 8899.
TEST_F(BmpLoadTest, RunLengthRowsBeyondTheClipAreDecodedAndDropped) {
  ImageBuffer* image = buffer(2, 2);
  ASSERT_EQ(load(rle_picture(BMP_BI_RLE8, {3, 5, 1, 6, 0, 0, 4, 7, 0, 0, 2, 8, 2, 9, 0, 1}), image), ERROR_OK);
  EXPECT_EQ(pixel_at(image, 0, 0), expected_pixel('8'));
  EXPECT_EQ(pixel_at(image, 1, 0), expected_pixel('8'));
  EXPECT_EQ(pixel_at(image, 0, 1), expected_pixel('7'));
  EXPECT_EQ(pixel_at(image, 1, 1), expected_pixel('7'));
}

TEST_F(BmpLoadTest, RunLengthIntoTwoBytePixelsAndOntoTheScreen) {
  ImageBuffer* image = buffer(4, 3, 16, 0);
  ASSERT_EQ(load(rle_picture(BMP_BI_RLE8, {0, 3, 1, 2, 3, 0, 0, 1}), image), ERROR_OK);
  uint32_t rgb = palette_colour(2);
  // The 24-bit colour is cut to 5-6-5 by keeping the top 5, 6 and 5 bits of the three channels.
  uint32_t want = (((rgb >> 19) & 31) << 11) | (((rgb >> 10) & 63) << 5) | ((rgb >> 3) & 31);
  EXPECT_EQ(pixel_at(image, 1, 2), want);
  // The absolute span sets x 0 to 2 only, so x 3 keeps the buffer's fill, here 0.
  EXPECT_EQ(pixel_at(image, 3, 2), 0u);

  GraphicsScreen* screen = screen_current();
  // Clearing the flags first makes sure that a mark found afterwards comes from this load.
  std::memset(screen->dirty_rows, 0, 600);
  ASSERT_EQ(load(rle_picture(BMP_BI_RLE8, {2, 4, 0, 1}), nullptr), ERROR_OK);
  // The picture is three rows high, so its first line lands on screen row 2. Byte 4 of that row is
  // x 1, the last pixel of the run; byte 8 is x 2, which the data leaves alone.
  uint32_t v;
  std::memcpy(&v, screen->framebuffer + 2 * screen->pitch + 4, 4);
  EXPECT_EQ(v, expected_pixel('4'));
  std::memcpy(&v, screen->framebuffer + 2 * screen->pitch + 8, 4);
  EXPECT_EQ(v, 0xFF000000u);
  // The picture covers rows 0 to 2, but the load is expected to mark row 599 as well.
  EXPECT_EQ(screen->dirty_rows[599], 1);
}

TEST_F(BmpLoadTest, RunLengthPictureWiderThanAnyTargetDecodesIntoTheClipOnly) {
  // Two runs of 255 and a delta of 255 put x at 765 before the last single pixel, far outside the
  // 3-pixel buffer but well inside the declared width.
  BmpFields f = rle_picture(BMP_BI_RLE8, {255, 3, 255, 3, 0, 2, 255, 0, 1, 4, 0, 1});
  f.width = 2000000000;
  f.height = 2;
  ImageBuffer* image = buffer(3, 2);
  ASSERT_EQ(load(f, image), ERROR_OK);
  EXPECT_EQ(pixel_at(image, 2, 1), expected_pixel('3'));
  EXPECT_EQ(pixel_at(image, 0, 0), kFill) << "the delta moved far right before the last run";
}

// Long RLE8 data (runs and absolute spans of many lengths, deltas, lines longer than the
// picture, more than one view of the file) decoded code by code: the index of every picture pixel, -1 where none was set, top row
// first. True when the data reached its end-of-bitmap code.
bool rle8_model(const std::vector<uint8_t>& d, int32_t width, int32_t height, std::vector<int>& pixels) {
  // Index 0 is a valid palette entry, so -1 marks the pixels that were never set.
  pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), -1);
  int64_t x = 0, line = 0;
  auto set = [&](int64_t at, int value) {
    if (line < height && at < width) pixels[static_cast<size_t>((height - 1 - line) * width + at)] = value;
  };
  for (size_t i = 0; i + 2 <= d.size();) {
    const int count = d[i], value = d[i + 1];
    i += 2;
    if (count > 0) {
      for (int k = 0; k < count; ++k) set(x + k, value);
      // The position advances by the full count even where pixels were clipped: at width 600, a
      // run of 20 from x 590 sets ten pixels and leaves x at 610.
      x += count;
    } else if (value == 0) {
      ++line, x = 0;
    } else if (value == 1) {
      return true;
    } else if (value == 2) {
      if (i + 2 > d.size()) return false;
      x += d[i], line += d[i + 1];
      i += 2;
    } else {
      // The count is at least 3 here. If the data ends inside the span, the indices read so far
      // stay set, as the loader is expected to do.
      for (int k = 0; k < value; ++k, ++i) {
        if (i >= d.size()) return false;
        set(x + k, d[i]);
      }
      // Spans are padded to an even length: 5 indices are followed by one pad byte, which must be
      // skipped or the next code would be read one byte off.
      i += value & 1;
      x += value;
    }
  }
  return false;
}

std::vector<uint8_t> long_rle8_data() {
  std::vector<uint8_t> d;
  // The fixed seed makes the stream the same on each run, so a failure can be repeated.
  uint32_t seed = 12345;
  auto next = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  for (int line = 0; line < 280; ++line) {
    for (int code = 0; code < 12; ++code) {
      const uint32_t kind = next(8);
      if (kind < 4) {
        // The count is 1 to 255 for kind 0 and 1 to 9 otherwise. It must not be 0, which would
        // turn the run into an escape.
        d.push_back(static_cast<uint8_t>(1 + (kind == 0 ? next(255) : next(9))));
        d.push_back(static_cast<uint8_t>(next(16)));
      } else if (kind < 7) {
        // Spans start at 3 because 0, 1 and 2 after a zero byte are the end-of-line, end-of-bitmap
        // and delta codes.
        const auto n = static_cast<uint8_t>(3 + (kind == 4 ? next(253) : next(12)));
        d.push_back(0);
        d.push_back(n);
        for (int k = 0; k < n; ++k) d.push_back(static_cast<uint8_t>(next(16)));
        if (n & 1) d.push_back(0);
      } else {
        // A delta moves 0 to 39 pixels right and, about one time in four, one line up. Each such
        // step adds to the 280 end-of-line codes, so the data can run past the top of a 280-row
        // picture.
        d.insert(d.end(), {0, 2, static_cast<uint8_t>(next(40)), static_cast<uint8_t>(next(4) == 0)});
      }
    }
    d.insert(d.end(), {0, 0});
  }
  d.insert(d.end(), {0, 1});
  return d;
}

TEST_F(BmpLoadTest, LongRunLengthDataLandsAsDecodedCodeByCode) {
  const std::vector<uint8_t> full = long_rle8_data();
  ASSERT_GT(full.size(), 65536u) << "the data spans more than one view of the file";
  struct Case {
    size_t length;  // of the data kept
    int32_t buffer_width, buffer_height, depth;
  };
  // The buffers are smaller than the 600 x 280 picture, larger, or a mix of both. The last two
  // lengths cut the stream: size - 3 drops the end-of-bitmap code and half of the final
  // end-of-line code.
  const Case cases[] = {
      {full.size(), 200, 6, 32}, {full.size(), 700, 300, 32}, {full.size(), 333, 270, 16},
      {full.size() * 2 / 3 + 1, 700, 300, 32}, {full.size() - 3, 200, 280, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << " bytes into " << c.buffer_width << "x" << c.buffer_height
                                    << " of " << c.depth << " bits");
    BmpFields f = rle_picture(BMP_BI_RLE8, {full.begin(), full.begin() + static_cast<ptrdiff_t>(c.length)});
    // Sixteen entries are enough because the generator only emits indices 0 to 15.
    f.palette = palette_of(16);
    f.width = 600;
    f.height = 280;
    std::vector<int> pixels;
    // The model runs on the shortened data, so it gives both the pixels and whether the load
    // should succeed.
    const bool whole = rle8_model(f.pixels, f.width, f.height, pixels);
    ImageBuffer* image = buffer(c.buffer_width, c.buffer_height, c.depth, 0xFFFF00FF);
    EXPECT_EQ(load(f, image), whole ? ERROR_OK : ERROR_FILE_IO);
    const uint32_t fill = c.depth == 32 ? kFill : 0xF81Fu;  // kFill in 5-6-5
    int wrong = 0;
    for (int32_t y = 0; y < c.buffer_height; ++y) {
      for (int32_t x = 0; x < c.buffer_width; ++x) {
        const int index = x < f.width && y < f.height ? pixels[static_cast<size_t>(y * f.width + x)] : -1;
        uint32_t want = fill;
        if (index >= 0 && c.depth == 32) want = 0xFF000000u | palette_colour(static_cast<uint32_t>(index));
        if (index >= 0 && c.depth == 16) {
          const uint32_t rgb = palette_colour(static_cast<uint32_t>(index));
          want = (((rgb >> 19) & 31) << 11) | (((rgb >> 10) & 63) << 5) | ((rgb >> 3) & 31);
        }
        // Each mismatch is counted, but only the first three are reported, as a broken decoder
        // could otherwise print many thousands of lines.
        if (pixel_at(image, x, y) != want && ++wrong <= 3) ADD_FAILURE() << "x " << x << " y " << y;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace
}  // namespace bp
