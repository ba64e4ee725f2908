/*
 * Exercises image_put, which copies a rectangle of a source image onto the screen or another
 * image, from rounding and clipping the position to refusing arguments it cannot use. Most tests
 * fill a source with pixels that encode their own coordinates, clear the screen and its dirty
 * flags, put the image and then compare the target pixel by pixel. Puts to the screen must mark
 * exactly the rows they touch, while puts to an image must mark none. Each put also stores its
 * position in the thread's drawing target, which relative puts build on. The helpers assume the
 * fixture's 800 x 600 screen of 32 bits; the test with odd geometries does its own addressing.
 */
#include <cstring>
#include <ostream>
#include <limits>
#include <vector>

#include "core/runtime_error.h"
#include "image/image_buffer.h"
#include "screen/draw_target.h"
#include "screen/graphics_screen.h"
#include "screen/image_put.h"
#include "test_support.h"

namespace bp {
namespace {

using test::ScreenTest;

constexpr uint32_t kBlack = 0xFF000000u;
// Given as the first corner coordinate it selects the whole source, and the other corners are then
// ignored.
constexpr int32_t W = IMAGE_PUT_WHOLE;

// Every pixel tells where it came from: 0x01YYYXXX.
uint32_t pattern(int32_t x, int32_t y) { return 0x01000000u | (uint32_t(y) << 12) | uint32_t(x); }

// The caller must destroy the result. Creating it also makes it the thread's drawing target, so
// puts to the screen pass a null target to switch back. Rows are placed by the pitch read from the
// header, as they may be padded: a width of 50 takes 200 bytes but a pitch of 208.
ImageBuffer* patterned_image(int32_t width, int32_t height) {
  ImageBuffer* image = image_create(width, height, 0, 32, 0);
  uint32_t pitch = image_read_u32(image, 16);
  auto* pixels = static_cast<uint8_t*>(image) + 32;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint32_t v = pattern(x, y);
      std::memcpy(pixels + static_cast<uint32_t>(y) * pitch + static_cast<uint32_t>(x) * 4, &v, 4);
    }
  }
  return image;
}

// The fixed 3200 is the pitch of the fixture's screen, so this gives wrong pixels for any other
// geometry.
uint32_t screen_pixel(int32_t x, int32_t y) {
  return image_read_u32(screen_current()->framebuffer, size_t(y) * 3200 + size_t(x) * 4);
}

// Call this right before the put under test: it wipes pixels and dirty flags of earlier puts,
// which would otherwise count as this one's. It assumes the fixture's geometry, like screen_pixel.
void clear_screen_and_flags() {
  GraphicsScreen* s = screen_current();
  for (int32_t i = 0; i < 800 * 600; ++i) std::memcpy(s->framebuffer + i * 4, &kBlack, 4);
  std::memset(s->dirty_rows, 0, 600);
}

// Checks the whole screen against "rectangle (px, py, w, h) shows the source from (sx, sy),
// everything else black" and the dirty flags against the rectangle's rows.
void expect_screen_shows(int32_t px, int32_t py, int32_t w, int32_t h, int32_t sx, int32_t sy) {
  GraphicsScreen* s = screen_current();
  for (int32_t y = 0; y < 600; ++y) {
    // With a width and height of 0 this is false for every row, so the same check proves that a
    // put wholly off the screen changed and marked nothing.
    bool row_in = y >= py && y < py + h;
    ASSERT_EQ(s->dirty_rows[y], row_in ? 1 : 0) << "row " << y;
    for (int32_t x = 0; x < 800; ++x) {
      bool in = row_in && x >= px && x < px + w;
      // Screen column px + k must show source column sx + k. For an image put at -10 the rectangle
      // starts at 0 with a source origin of 10, so screen column 5 shows source column 15.
      uint32_t want = in ? pattern(sx + x - px, sy + y - py) : kBlack;
      ASSERT_EQ(screen_pixel(x, y), want) << "pixel " << x << "," << y;
    }
  }
}

// One put and its expected outcome. The source is always an 800 x 600 pattern, the same size as
// the screen.
struct PutCase {
  const char* name;
  float x, y;
  int32_t x1, y1, x2, y2, coord_mode;
  int32_t px, py, w, h, sx, sy;  // expected: target rectangle and its source origin (w = 0: nothing)
};
// Test names show the case name, not the bytes of the record.
void PrintTo(const PutCase& c, std::ostream* os) { *os << c.name; }

class ImagePutCases : public ScreenTest, public ::testing::WithParamInterface<PutCase> {};

TEST_P(ImagePutCases, CopiesTheClippedRectangleAndMarksItsRows) {
  const PutCase& c = GetParam();
  ImageBuffer* source = patterned_image(800, 600);
  clear_screen_and_flags();
  DrawTarget* t = draw_target_current();
  // Relative modes add to the last position, so it is set to zero to keep each case independent of
  // earlier puts.
  t->last_x = 0;
  t->last_y = 0;
  EXPECT_EQ(image_put(nullptr, c.x, c.y, source, c.x1, c.y1, c.x2, c.y2, c.coord_mode, 1, copy_putter, -1, nullptr,
                      nullptr),
            ERROR_OK);
  EXPECT_EQ(error_get(), ERROR_OK);
  expect_screen_shows(c.px, c.py, c.w, c.h, c.sx, c.sy);
  EXPECT_TRUE(test::screen_lock_free());
  image_destroy(source);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ImagePutCases,
    ::testing::Values(
        PutCase{"whole_at_origin", 0, 0, W, W, W, W, 0, 0, 0, 800, 600, 0, 0},
        PutCase{"clip_left", -10, 0, W, W, W, W, 0, 0, 0, 790, 600, 10, 0},
        PutCase{"clip_top", 0, -7, W, W, W, W, 0, 0, 0, 800, 593, 0, 7},
        PutCase{"clip_right_and_bottom", 795, 590, W, W, W, W, 0, 795, 590, 5, 10, 0, 0},
        PutCase{"off_right", 800, 0, W, W, W, W, 0, 0, 0, 0, 0, 0, 0},
        PutCase{"off_bottom", 0, 600, W, W, W, W, 0, 0, 0, 0, 0, 0, 0},
        PutCase{"off_left", -800, 0, W, W, W, W, 0, 0, 0, 0, 0, 0, 0},
        PutCase{"off_top", 0, -600, W, W, W, W, 0, 0, 0, 0, 0, 0, 0},
        PutCase{"corners_in_order", 20, 30, 5, 5, 10, 10, 0, 20, 30, 6, 6, 5, 5},
        PutCase{"corners_swapped", 20, 30, 10, 10, 5, 5, 0, 20, 30, 6, 6, 5, 5},
        PutCase{"corner_clamped_high", 0, 0, 790, 595, 5000, 5000, 0, 0, 0, 10, 5, 790, 595},
        PutCase{"corner_clamped_low", 0, 0, -5, -9, 3, 2, 0, 0, 0, 4, 3, 0, 0},
        PutCase{"whole_ignores_other_corners", 0, 0, W, 5, 6, 7, 0, 0, 0, 800, 600, 0, 0},
        PutCase{"corner_offsets", 0, 0, 2, 3, 4, 5, 1, 0, 0, 5, 6, 2, 3},
        PutCase{"rectangle_clipped_left_and_top", -2, -1, 10, 20, 19, 29, 0, 0, 0, 8, 9, 12, 21},
        PutCase{"rounds_just_below_half_down", 0.49999997f, 0, 0, 0, 1, 1, 0, 0, 0, 2, 2, 0, 0},
        PutCase{"rounds_half_away_from_zero", 2.5f, 1.5f, 0, 0, 1, 1, 0, 3, 2, 2, 2, 0, 0},
        PutCase{"rounds_negative_half_away_from_zero", -2.5f, -0.4f, 0, 0, 9, 9, 0, 0, 0, 7, 10, 3, 0},
        PutCase{"far_right", 1e30f, 0, W, W, W, W, 0, 0, 0, 0, 0, 0, 0},
        PutCase{"far_left", -1e30f, 0, W, W, W, W, 0, 0, 0, 0, 0, 0, 0},
        PutCase{"largest_float_down", 0, std::numeric_limits<float>::max(), W, W, W, W, 0, 0, 0, 0, 0, 0, 0},
        PutCase{"extreme_corners", 0, 0, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 0, 0, 0, 800, 600, 0, 0},
        PutCase{"extreme_corner_offsets", 0, 0, 790, 590, INT32_MAX, INT32_MAX, 1, 0, 0, 10, 10, 790, 590},
        PutCase{"relative_from_far_away", -3e9f, 0, W, W, W, W, 2, 0, 0, 0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<PutCase>& param_info) { return std::string(param_info.param.name); });

TEST_F(ScreenTest, RelativePositionAddsTheLastDrawingPosition) {
  ImageBuffer* source = patterned_image(50, 40);
  DrawTarget* t = draw_target_current();
  // An absolute put stores its own position, which the relative put below starts from.
  ASSERT_EQ(image_put(nullptr, 100.0f, 50.0f, source, W, W, W, W, 0, 1, copy_putter, -1, nullptr, nullptr), ERROR_OK);
  EXPECT_EQ(t->last_x, 100.0f);
  EXPECT_EQ(t->last_y, 50.0f);
  clear_screen_and_flags();
  ASSERT_EQ(image_put(nullptr, 10.0f, 10.0f, source, W, W, W, W, 2, 1, copy_putter, -1, nullptr, nullptr), ERROR_OK);
  // Mode 2 adds 10 to the stored 100 and stores the sum in turn, so further relative puts would
  // keep moving on.
  EXPECT_EQ(t->last_x, 110.0f);
  EXPECT_EQ(t->last_y, 60.0f);
  expect_screen_shows(110, 60, 50, 40, 0, 0);
  // Values outside 0..3 count as 0: absolute again.
  clear_screen_and_flags();
  // Treated as relative, this would land at 111, 62 instead of 1, 2.
  ASSERT_EQ(image_put(nullptr, 1.0f, 2.0f, source, W, W, W, W, 7, 1, copy_putter, -1, nullptr, nullptr), ERROR_OK);
  expect_screen_shows(1, 2, 50, 40, 0, 0);
  image_destroy(source);
}

TEST_F(ScreenTest, SizeMismatchIsRefusedButModeSixSetsTheAlphaByte) {
  ImageBuffer* mask = image_create(4, 3, 0, 8, 0);
  // The mask value tells its place, row in the high digit and column in the low one, so a swapped
  // or shifted copy shows up.
  auto* mask_pixels = static_cast<uint8_t*>(mask) + 32;
  uint32_t mask_pitch = image_read_u32(mask, 16);
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 4; ++x) mask_pixels[y * mask_pitch + x] = static_cast<uint8_t>(0x10 * y + x);
  clear_screen_and_flags();
  // The top byte starts as zero, so every alpha byte that mode 6 writes stands out. Five columns
  // are painted although the mask covers only columns 1 to 4: column 0 must stay as it is.
  uint32_t grey = 0x00123456u;
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 5; ++x) std::memcpy(screen_current()->framebuffer + y * 3200 + x * 4, &grey, 4);

  DrawTarget* t = draw_target_current();
  // A 1-byte source on a 4-byte screen is refused in mode 1, before any pixel or dirty flag
  // changes.
  EXPECT_EQ(image_put(nullptr, 1.0f, 0.0f, mask, W, W, W, W, 0, 1, copy_putter, -1, nullptr, nullptr),
            ERROR_ILLEGAL_FUNCTION_CALL);
  EXPECT_EQ(error_get(), ERROR_ILLEGAL_FUNCTION_CALL);
  EXPECT_EQ(t->last_x, 1.0f) << "the position is taken before the sizes are compared";
  EXPECT_EQ(screen_pixel(1, 0), grey);
  EXPECT_EQ(screen_current()->dirty_rows[0], 0);

  EXPECT_EQ(image_put(nullptr, 1.0f, 0.0f, mask, W, W, W, W, 0, 6, copy_putter, -1, nullptr, nullptr), ERROR_OK);
  for (int32_t y = 0; y < 3; ++y) {
    EXPECT_EQ(screen_pixel(0, y), grey);
    // Screen pixel 3, 2 takes mask column 2 of row 2, value 0x22, and becomes 0x22123456: the
    // colour bytes survive.
    for (int32_t x = 1; x < 5; ++x) EXPECT_EQ(screen_pixel(x, y), (uint32_t(0x10 * y + x - 1) << 24) | 0x123456u);
    EXPECT_EQ(screen_current()->dirty_rows[y], 1);
  }
  EXPECT_EQ(screen_current()->dirty_rows[3], 0);

  // A 2-byte source on the 4-byte screen has no special case, mode 6 or not.
  ImageBuffer* wide = image_create(4, 3, 0, 16, 0);
  // The exception is for 1-byte sources only, so mode 6 does not help here.
  EXPECT_EQ(image_put(nullptr, 0.0f, 0.0f, wide, W, W, W, W, 0, 6, copy_putter, -1, nullptr, nullptr),
            ERROR_ILLEGAL_FUNCTION_CALL);
  image_destroy(wide);
  image_destroy(mask);
}

TEST_F(ScreenTest, ImageTargetChangesPixelsButNoDirtyFlag) {
  ImageBuffer* source = patterned_image(6, 4);
  ImageBuffer* target = image_create(10, 10, 0, 32, 0);
  clear_screen_and_flags();
  // Source columns 1 to 4 and rows 1 to 2 make a 4 x 2 rectangle that lands on columns 3 to 6 and
  // rows 5 to 6 of the target.
  ASSERT_EQ(image_put(target, 3.0f, 5.0f, source, 1, 1, 4, 2, 0, 1, copy_putter, -1, nullptr, nullptr), ERROR_OK);
  uint32_t pitch = image_read_u32(target, 16);
  for (int32_t y = 0; y < 10; ++y) {
    for (int32_t x = 0; x < 10; ++x) {
      bool in = x >= 3 && x < 7 && y >= 5 && y < 7;
      // The target was created with fill 0, so anything outside the rectangle must still be 0.
      // Inside, target pixel 3, 5 shows source pixel 1, 1.
      uint32_t want = in ? pattern(x - 3 + 1, y - 5 + 1) : 0u;
      ASSERT_EQ(image_read_u32(target, 32 + static_cast<uint32_t>(y) * pitch + static_cast<uint32_t>(x) * 4), want)
          << x << "," << y;
    }
  }
  for (int32_t y = 0; y < 600; ++y) ASSERT_EQ(screen_current()->dirty_rows[y], 0);
  EXPECT_TRUE(test::screen_lock_free());
  EXPECT_EQ(draw_target_current()->last_target, target) << "the target stays selected";
  // The screen is selected again before the image behind the current target is released.
  draw_target_select(nullptr);
  image_destroy(source);
  image_destroy(target);
}

TEST_F(ScreenTest, LegacySourceTakesTheTargetsPixelSize) {
  // Width 3, height 2, bytes-per-pixel bits 0: the screen's four bytes.
  alignas(16) uint8_t legacy[4 + 3 * 2 * 4] = {3 << 3, 0, 2, 0};
  // Legacy rows are unpadded, so the six pixels lie one after another from byte 4 and a running
  // index is enough.
  for (int32_t i = 0; i < 6; ++i) {
    uint32_t v = pattern(i % 3, i / 3);
    std::memcpy(legacy + 4 + i * 4, &v, 4);
  }
  clear_screen_and_flags();
  ASSERT_EQ(image_put(nullptr, 7.0f, 9.0f, legacy, W, W, W, W, 0, 1, copy_putter, -1, nullptr, nullptr), ERROR_OK);
  expect_screen_shows(7, 9, 3, 2, 0, 0);
}

TEST_F(ScreenTest, CopyPutterTableIsChosenOnceAndFollowsThePixelSize) {
  DrawTarget* t = draw_target_current();
  ImageBuffer* source = patterned_image(2, 2);
  ASSERT_EQ(image_put(nullptr, 0.0f, 0.0f, source, W, W, W, W, 0, 1, copy_putter, -1, nullptr, nullptr), ERROR_OK);
  const PutterFn* table = t->copy_putter_table;
  ASSERT_NE(table, nullptr);
  // No putter exists for 3-byte pixels, which image_create does not make either.
  EXPECT_EQ(table[3], nullptr);
  ASSERT_EQ(image_put(nullptr, 4.0f, 0.0f, source, W, W, W, W, 0, 1, copy_putter, -1, nullptr, nullptr), ERROR_OK);
  // The second put has the same pixel size, so the table found by the first is kept.
  EXPECT_EQ(t->copy_putter_table, table);
  image_destroy(source);

  // One- and two-byte buffers copy whole rows of their own size.
  for (int32_t depth : {8, 16}) {
    // White is used because it stores as 0xFF in every byte at both depths, so one byte-wise
    // comparison serves both.
    ImageBuffer* from = image_create(5, 3, 0x00FFFFFFu, depth, 0);
    ImageBuffer* to = image_create(5, 3, 0, depth, 0);
    ASSERT_EQ(image_put(to, 0.0f, 0.0f, from, W, W, W, W, 0, 1, copy_putter, -1, nullptr, nullptr), ERROR_OK);
    int32_t bytes = depth / 8;
    uint32_t pitch = image_read_u32(to, 16);
    for (uint32_t row = 0; row < 3; ++row) {
      const uint8_t* copied = static_cast<uint8_t*>(to) + 32 + row * pitch;
      for (int32_t i = 0; i < 5 * bytes; ++i) ASSERT_EQ(copied[i], 0xFF) << depth << " row " << row;
      // Five pixels fill 5 or 10 of the 16 bytes in a row. The source's padding holds the fill
      // too, so a copy of the full pitch would leave 0xFF here.
      EXPECT_EQ(copied[5 * bytes], 0) << "the padding after a row is not the row's";
    }
    image_destroy(from);
    image_destroy(to);
  }
  draw_target_select(nullptr);
}

TEST_F(ScreenTest, UnusableArgumentsAreRefused) {
  ImageBuffer* source = patterned_image(8, 8);
  clear_screen_and_flags();
  struct Case {
    const char* name;
    float x;
    const ImageBuffer* source;
    PutterFn putter;
  } cases[] = {
      {"no source", 0.0f, nullptr, copy_putter},
      {"no putter", 0.0f, source, nullptr},
      {"not a number", std::numeric_limits<float>::quiet_NaN(), source, copy_putter},
      {"infinite", std::numeric_limits<float>::infinity(), source, copy_putter},
  };
  for (const Case& c : cases) {
    // The error is reset for each case; otherwise the failure of the one before would satisfy the
    // check.
    error_set(ERROR_OK);
    EXPECT_EQ(image_put(nullptr, c.x, 0.0f, c.source, W, W, W, W, 0, 1, c.putter, -1, nullptr, nullptr),
              ERROR_ILLEGAL_FUNCTION_CALL)
        << c.name;
    EXPECT_EQ(error_get(), ERROR_ILLEGAL_FUNCTION_CALL) << c.name;
  }
  // A refused put must have no side effect on the screen: neither a marked row nor a changed
  // pixel.
  for (int32_t y = 0; y < 600; ++y) ASSERT_EQ(screen_current()->dirty_rows[y], 0);
  EXPECT_EQ(screen_pixel(0, 0), kBlack);
  image_destroy(source);
}

TEST_F(ScreenTest, HeadersClaimingMoreThanTheirBlockAreRefused) {
  // Offsets 8, 12 and 16 are the header's width, height and pitch. The real buffer is 16 x 16 with
  // a pitch of 64, so 5000 rows would reach far past its 1024 bytes of pixels, and 4000 pixels do
  // not fit into one row.
  struct Case {
    const char* name;
    uint32_t offset, value;  // header field to overwrite
  } cases[] = {{"more rows", 12, 5000}, {"wider", 8, 4000}, {"larger pitch", 16, 1u << 20},
               {"pitch beyond 32 bits signed", 16, 0x80000000u}};
  for (const Case& c : cases) {
    // Each case spoils its own new buffer, so the false fields never add up.
    ImageBuffer* source = patterned_image(16, 16);
    uint8_t* header = static_cast<uint8_t*>(source);
    std::memcpy(header + c.offset, &c.value, 4);
    clear_screen_and_flags();
    EXPECT_EQ(image_put(nullptr, 0.0f, 0.0f, source, W, W, W, W, 0, 1, copy_putter, -1, nullptr, nullptr),
              ERROR_ILLEGAL_FUNCTION_CALL)
        << c.name;
    EXPECT_EQ(screen_current()->dirty_rows[0], 0) << c.name;
    EXPECT_EQ(screen_pixel(0, 0), kBlack) << c.name;

    // The same lie in a target's header.
    ImageBuffer* small = patterned_image(4, 4);
    // A target is judged by the rectangle actually written. With a false width or height the four
    // rows still lie at 64-byte steps inside the block; with a pitch of 2^20 the second row would
    // already be outside it.
    EXPECT_EQ(image_put(source, 0.0f, 0.0f, small, W, W, W, W, 0, 1, copy_putter, -1, nullptr, nullptr),
              c.offset == 8 || c.offset == 12 ? ERROR_OK : ERROR_ILLEGAL_FUNCTION_CALL)
        << c.name << " (a 4 x 4 rectangle at the origin still fits when only the size grew)";
    ImageBuffer* big = patterned_image(64, 64);
    // Here the false size does matter. Clipping to 5000 rows lets all 64 source rows through where
    // only 16 exist, and clipping to a width of 4000 lets 256 bytes into a 64-byte row.
    EXPECT_EQ(image_put(source, 0.0f, 0.0f, big, W, W, W, W, 0, 1, copy_putter, -1, nullptr, nullptr),
              ERROR_ILLEGAL_FUNCTION_CALL)
        << c.name;
    draw_target_select(nullptr);
    image_destroy(big);
    image_destroy(small);
    image_destroy(source);
  }
}

// Small and ragged screens of every pixel size, with several pages: a blit across each edge
// writes exactly the visible part of the rectangle on the work page, and nothing else.
TEST_F(ScreenTest, BlitsAcrossTheEdgesOfOddScreensWriteOnlyTheVisiblePart) {
  // The screens are small and mostly odd in size, with 1, 2 and 4 bytes per pixel, so that edges,
  // padding and page boundaries lie close to the rectangle.
  struct Geometry {
    int32_t width, height, depth, pages;
  } geometries[] = {{1, 1, 32, 1}, {7, 5, 8, 2}, {9, 15, 16, 1}, {13, 17, 1, 3}, {33, 3, 32, 2}};
  // -40 and 40 miss every screen here entirely, the widest being 33. The others cut into the 5 x 4
  // source or leave it whole, depending on the screen: at 6 on the 7-pixel-wide screen a single
  // column remains.
  const int32_t positions[] = {-40, -3, 0, 2, 6, 40};
  for (const Geometry& g : geometries) {
    screen_close();
    open_screen(g.width, g.height, g.depth, g.pages);
    GraphicsScreen* s = screen_current();
    const int32_t bytes = s->bytes_per_pixel;
    const size_t page_bytes = size_t(s->pitch) * size_t(s->height);
    ImageBuffer* source = image_create(5, 4, 0, g.depth, 0);
    ASSERT_NE(source, nullptr);
    const uint32_t source_pitch = image_read_u32(source, 16);
    auto* source_pixels = static_cast<uint8_t*>(source) + 32;
    // The largest source has a pitch of 32, so its 4 rows get the values 1 to 128. They are all
    // different and never equal to the 0xA5 that marks untouched page bytes.
    for (uint32_t i = 0; i < 4 * source_pitch; ++i) source_pixels[i] = static_cast<uint8_t>(i + 1);
    for (int32_t px : positions) {
      for (int32_t py : positions) {
        // Every page is filled, not just the work page, so that a write past the end of page 0 or
        // onto the wrong page is found.
        for (int32_t p = 0; p < s->page_count; ++p) std::memset(s->pages[p], 0xA5, page_bytes);
        std::memset(s->dirty_rows, 0, size_t(s->height));
        ASSERT_EQ(image_put(nullptr, float(px), float(py), source, W, W, W, W, 0, 1, copy_putter, -1, nullptr, nullptr),
                  ERROR_OK);
        ASSERT_TRUE(test::screen_lock_free());
        for (int32_t y = 0; y < s->height; ++y) {
          bool row_in = y >= py && y < py + 4;
          // Rows are marked only if some column is visible too: at 40, 0 the rows overlap the
          // screen but nothing is drawn, so no flag may be set.
          bool any = row_in && px < s->width && px + 5 > 0;
          ASSERT_EQ(s->dirty_rows[y], any ? 1 : 0) << g.width << "x" << g.height << " at " << px << "," << py;
          for (int32_t x = 0; x < s->width; ++x) {
            bool in = row_in && x >= px && x < px + 5;
            for (int32_t b = 0; b < bytes; ++b) {
              // Put at -3, screen column 0 shows source column 3. Comparing single bytes works for
              // every pixel size.
              uint8_t want = in ? source_pixels[static_cast<uint32_t>(y - py) * source_pitch +
                                                static_cast<uint32_t>((x - px) * bytes + b)]
                                : 0xA5;
              ASSERT_EQ(s->pages[0][size_t(y) * size_t(s->pitch) + size_t(x * bytes + b)], want)
                  << g.width << "x" << g.height << " at " << px << "," << py << " pixel " << x << "," << y;
            }
          }
        }
        // The work page is 0, so the remaining pages must be untouched down to the last byte.
        for (int32_t p = 1; p < s->page_count; ++p)
          for (size_t i = 0; i < page_bytes; ++i) ASSERT_EQ(s->pages[p][i], 0xA5) << "page " << p;
      }
    }
    image_destroy(source);
  }
}

TEST(ImagePutWithoutScreen, IsRefused) {
  screen_close();
  // The header is well formed, one pixel wide and high at 4 bytes, so only the absence of a screen
  // can cause the refusal.
  alignas(16) uint8_t legacy[4 + 4] = {(1 << 3) | 4, 0, 1, 0};
  EXPECT_EQ(image_put(nullptr, 0.0f, 0.0f, legacy, W, W, W, W, 0, 1, copy_putter, -1, nullptr, nullptr),
            ERROR_ILLEGAL_FUNCTION_CALL);
  EXPECT_EQ(error_get(), ERROR_ILLEGAL_FUNCTION_CALL);
}

}  // namespace
}  // namespace bp
