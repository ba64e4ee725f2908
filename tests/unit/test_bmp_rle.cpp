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

constexpr uint32_t kFill = 0xFFFF00FF;

struct RleCase {
  const char* name;
  uint32_t compression;
  std::vector<uint8_t> data;
  // The picture's rows, top first: a hex digit is the palette index the pixel must show, '.'
  // a pixel the data never set (it keeps the buffer's fill).
  std::vector<std::string> rows;
  int32_t error = ERROR_OK;
};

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

BmpFields rle_picture(uint32_t compression, std::vector<uint8_t> data) {
  BmpFields f;
  f.bits = compression == BMP_BI_RLE8 ? 8 : 4;
  f.compression = compression;
  f.palette = palette_of(1u << f.bits);
  f.width = 4;
  f.height = 3;
  f.pixels = std::move(data);
  return f;
}

uint32_t expected_pixel(char c) {
  if (c == '.') return kFill;
  uint32_t index = static_cast<uint32_t>(std::stoi(std::string(1, c), nullptr, 16));
  return 0xFF000000u | palette_colour(index);
}

class RleCases : public BmpLoadTest, public ::testing::WithParamInterface<RleCase> {};

TEST_P(RleCases, DecodedPixelsLandAndUnsetOnesKeepTheBuffer) {
  const RleCase& c = GetParam();
  ImageBuffer* image = buffer(5, 4);
  EXPECT_EQ(load(rle_picture(c.compression, c.data), image), c.error);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 5; ++x) {
      uint32_t want = y < 3 && x < 4 ? expected_pixel(c.rows[y][x]) : kFill;
      EXPECT_EQ(pixel_at(image, x, y), want) << "x " << x << " y " << y;
    }
  }
  EXPECT_EQ(screen_current()->lock_count, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, RleCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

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
  uint32_t want = (((rgb >> 19) & 31) << 11) | (((rgb >> 10) & 63) << 5) | ((rgb >> 3) & 31);
  EXPECT_EQ(pixel_at(image, 1, 2), want);
  EXPECT_EQ(pixel_at(image, 3, 2), 0u);

  GraphicsScreen* screen = screen_current();
  std::memset(screen->dirty_rows, 0, 600);
  ASSERT_EQ(load(rle_picture(BMP_BI_RLE8, {2, 4, 0, 1}), nullptr), ERROR_OK);
  uint32_t v;
  std::memcpy(&v, screen->framebuffer + 2 * screen->pitch + 4, 4);
  EXPECT_EQ(v, expected_pixel('4'));
  std::memcpy(&v, screen->framebuffer + 2 * screen->pitch + 8, 4);
  EXPECT_EQ(v, 0xFF000000u);
  EXPECT_EQ(screen->dirty_rows[599], 1);
}

TEST_F(BmpLoadTest, RunLengthPictureWiderThanAnyTargetDecodesIntoTheClipOnly) {
  BmpFields f = rle_picture(BMP_BI_RLE8, {255, 3, 255, 3, 0, 2, 255, 0, 1, 4, 0, 1});
  f.width = 2000000000;
  f.height = 2;
  ImageBuffer* image = buffer(3, 2);
  ASSERT_EQ(load(f, image), ERROR_OK);
  EXPECT_EQ(pixel_at(image, 2, 1), expected_pixel('3'));
  EXPECT_EQ(pixel_at(image, 0, 0), kFill) << "the delta moved far right before the last run";
}

}  // namespace
}  // namespace bp
