/*
 * Exercises the life of a screen: opening it, normalising its depth, reopening it, refusing bad
 * sizes and closing it, plus the lock, the drawing target, the window title and the key ring. The
 * tests built on ScreenTest start with an open 800 x 600 page of 32 bits, and those that need
 * another geometry open their own over it. The screen, the calling thread's drawing target and the
 * console routing change together, so a test that opens or closes a screen usually looks at more
 * than one of them. Locks and unlocks must pair up: a test that left the lock held would make the
 * later lock checks fail.
 */
#include <cstring>
#include <thread>

#include "core/console.h"
#include "core/runtime_error.h"
#include "image/image_buffer.h"
#include "screen/draw_target.h"
#include "screen/graphics_screen.h"
#include "screen/key_buffer.h"
#include "test_support.h"

namespace bp {
namespace {

using test::ScreenTest;

TEST_F(ScreenTest, OpenGivesABlack800x600PageAndABlankTextGrid) {
  GraphicsScreen* s = screen_current();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->width, 800);
  EXPECT_EQ(s->height, 600);
  EXPECT_EQ(s->depth, 32);
  EXPECT_EQ(s->bytes_per_pixel, 4);
  // 800 pixels of 4 bytes make 3200 bytes, so rows follow each other without padding.
  EXPECT_EQ(s->pitch, 3200);
  EXPECT_EQ(s->page_count, 1);
  EXPECT_EQ(s->visible_page, 0);
  EXPECT_EQ(s->framebuffer, s->pages[0]);
  EXPECT_EQ(s->colour_mask, 0xFFFFFFFFu);
  // 100 columns by 75 rows on 800 x 600 pixels means each text cell covers 8 x 8 pixels.
  EXPECT_EQ(s->text_columns, 100);
  EXPECT_EQ(s->text_rows, 75);
  EXPECT_TRUE(test::screen_lock_free());
  EXPECT_EQ(reinterpret_cast<uintptr_t>(s->pages[0]) % 16, 0u);
  // The OR of the two entries is zero only if both are zero, so one check covers both palettes.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(s->palette[i] | s->device_palette[i], 0u);
  for (int i = 0; i < 100 * 75; ++i) {
    const TextCell& c = s->text_cells[0][i];
    ASSERT_EQ(c.character, 32);
    ASSERT_EQ(c.fg_colour, 0xFFFFFFFFu);
    ASSERT_EQ(c.bg_colour, 0xFF000000u);
  }
  // A single running index reaches every pixel because the pitch is exactly width times 4; with
  // padded rows, i * 4 would drift off the pixels.
  for (size_t i = 0; i < 800 * 600; ++i) ASSERT_EQ(image_read_u32(s->framebuffer, i * 4), 0xFF000000u);
  DrawTarget* t = draw_target_current();
  EXPECT_EQ(t->fg_colour, 0xFFFFFFFFu);
  EXPECT_EQ(t->bg_colour, 0xFF000000u);
  EXPECT_EQ(t->work_page, 0);
  EXPECT_EQ(t->rows[0], s->framebuffer);
  EXPECT_EQ(console_text_view().top, 0);
  // The view's rows count from 0 and its bottom is inclusive, so 75 rows end at 74.
  EXPECT_EQ(console_text_view().bottom, 74);
  EXPECT_NE(console_routed(), nullptr);
  EXPECT_STREQ(screen_window_title(), "bildpuffer_tests");
}

TEST(WindowTitle, NameOfTheProgramFileWithoutItsLastExtension) {
  // Both paths are longer than the 127 characters that are kept. This one is cut to a slash and
  // 126 letters, so the file name is lost and the directory's tail becomes the title; the next
  // keeps "/x/" and 124 letters, which drops its extension with the cut.
  const std::string long_dir = "/" + std::string(130, 'd') + "/prog.exe";
  const std::string long_name = "/x/" + std::string(130, 'n') + ".exe";
  struct Case {
    std::string file, title;
  } cases[] = {{"/opt/demo.exe", "demo"},
               {"/opt/a.b.exe", "a.b"},
               {"/opt/bildpuffer", "bildpuffer"},
               {"/opt.d/bildpuffer", "bildpuffer"},
               {"demo.exe", "demo"},
               {"", ""},
               {long_dir, std::string(126, 'd')},     // cut before the name: the directory's tail
               {long_name, std::string(124, 'n')}};  // cut inside the name: no dot left to remove
  for (const Case& c : cases) EXPECT_EQ(window_title_of(c.file), c.title) << c.file;
}

// One row of the depth table: the depth asked for, then what the opened screen and its drawing
// target must report.
struct DepthCase {
  int32_t requested, depth, bytes;
  uint32_t mask, fg, bg;
};

class ScreenDepths : public ScreenTest, public ::testing::WithParamInterface<DepthCase> {};

TEST_P(ScreenDepths, NormalisedDepthMaskAndColours) {
  const DepthCase& c = GetParam();
  screen_close();
  open_screen(64, 48, c.requested);
  GraphicsScreen* s = screen_current();
  EXPECT_EQ(s->depth, c.depth);
  EXPECT_EQ(s->bytes_per_pixel, c.bytes);
  EXPECT_EQ(s->colour_mask, c.mask);
  // Even 1-bit pixels take a whole byte each: 64 pixels give a pitch of 64 up to depth 8, 128 at
  // depth 16 and 256 at depth 32.
  EXPECT_EQ(s->pitch, 64 * c.bytes);
  DrawTarget* t = draw_target_current();
  EXPECT_EQ(t->fg_colour, c.fg);
  EXPECT_EQ(t->bg_colour, c.bg);
  // Screens of 8 bits or less get a default palette; deeper ones keep theirs all zero.
  bool any = false;
  for (uint32_t e : s->device_palette) any = any || e != 0;
  EXPECT_EQ(any, c.depth <= 8);
}

// 15 is rounded up to 16 and 24 to 32, so later code meets only 1, 2 or 4 bytes per pixel. The
// default foreground is the full mask except at depth 8, where it is entry 15 although the mask is
// 255. Only the 32-bit background has a nonzero value, its opaque alpha byte.
INSTANTIATE_TEST_SUITE_P(Table, ScreenDepths,
                         ::testing::Values(DepthCase{1, 1, 1, 1, 1, 0}, DepthCase{2, 2, 1, 3, 3, 0},
                                           DepthCase{4, 4, 1, 15, 15, 0}, DepthCase{8, 8, 1, 255, 15, 0},
                                           DepthCase{15, 16, 2, 0xFFFF, 0xFFFF, 0},
                                           DepthCase{16, 16, 2, 0xFFFF, 0xFFFF, 0},
                                           DepthCase{24, 32, 4, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000},
                                           DepthCase{32, 32, 4, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000}));

TEST_F(ScreenTest, BadArgumentsLeaveTheOpenScreenAlone) {
  GraphicsScreen* before = screen_current();
  int32_t id = before->id;
  // Each row spoils one argument: a zero width, a negative height, and then the unsupported depths
  // 3, 33 and 0.
  const int32_t bad[][3] = {{0, 600, 32}, {800, -1, 32}, {800, 600, 3}, {800, 600, 33}, {800, 600, 0}};
  for (const auto& b : bad) {
    EXPECT_EQ(screen_open(b[0], b[1], b[2], 0, 0, 0), ERROR_ILLEGAL_FUNCTION_CALL);
    EXPECT_EQ(error_get(), ERROR_ILLEGAL_FUNCTION_CALL);
    ASSERT_EQ(screen_current(), before);
    // The address alone would not reveal a close and reopen that landed on the same memory; the id
    // would.
    EXPECT_EQ(screen_current()->id, id);
  }
}

// Sizes no page can be made for fail like a window that cannot open: the old screen is gone
// and the console is the text console again.
TEST_F(ScreenTest, SizesNoPageCanHoldCloseTheScreenAndGiveTheConsoleBack) {
  // The first size overflows the pitch, as 0x40000000 * 4 is 2^32. The second has a pitch of 2^22
  // that fits, but 2^21 such rows make a page of 2^43 bytes.
  const int32_t sizes[][3] = {{0x40000000, 2, 32}, {1 << 20, 1 << 21, 32}};
  for (const auto& size : sizes) {
    // The failing open closes the screen, so each round needs a fresh one to lose.
    open_screen(16, 16, 32);
    EXPECT_EQ(screen_open(size[0], size[1], size[2], 0, 0, 0), ERROR_ILLEGAL_FUNCTION_CALL);
    EXPECT_EQ(error_get(), ERROR_ILLEGAL_FUNCTION_CALL);
    EXPECT_EQ(screen_current(), nullptr);
    EXPECT_EQ(console_routed(), nullptr) << size[0] << " x " << size[1];
  }
}

TEST_F(ScreenTest, PageCountsBelowOneGiveOnePage) {
  for (int32_t pages : {0, -3, 1}) {
    screen_close();
    open_screen(16, 16, 32, pages);
    EXPECT_EQ(screen_current()->page_count, 1);
  }
  screen_close();
  open_screen(16, 16, 32, 3);
  EXPECT_EQ(screen_current()->page_count, 3);
}

TEST_F(ScreenTest, ReopenGivesNewIdAndSetsTheDrawTargetUpAgain) {
  DrawTarget* t = draw_target_current();
  int32_t first_id = screen_current()->id;
  // These values differ from the defaults, so a target that is not set up again would still show
  // them.
  t->fg_colour = 0x123;
  t->view[0] = 5;
  t->work_page = 0;
  open_screen(320, 200, 16);
  EXPECT_GT(screen_current()->id, first_id);
  t = draw_target_current();
  EXPECT_EQ(t->screen_id, screen_current()->id);
  EXPECT_EQ(t->fg_colour, 0xFFFFu);
  EXPECT_EQ(t->view[0], 0);
  EXPECT_EQ(t->view[2], 320);
  EXPECT_EQ(t->view[3], 200);
  // 320 pixels of 2 bytes make a pitch of 640, which puts the last row at 199 * 640.
  EXPECT_EQ(t->rows[199], screen_current()->framebuffer + 199 * 640);
}

TEST_F(ScreenTest, LockNestsAndUnlockMarksTheRowsItNames) {
  GraphicsScreen* s = screen_current();
  screen_lock();
  screen_lock();
  // A first row greater than the last is an empty range, so this releases one level without
  // marking anything.
  screen_unlock(1, 0);
  EXPECT_FALSE(test::screen_lock_free()) << "one unlock of two leaves the lock held";
  screen_unlock(1, 0);
  EXPECT_TRUE(test::screen_lock_free());
  screen_unlock(1, 0);  // at depth 0: releases nothing
  EXPECT_TRUE(test::screen_lock_free());
  screen_lock();
  EXPECT_FALSE(test::screen_lock_free()) << "an unlock too many does not leave the next lock unheld";
  screen_unlock(1, 0);

  struct Case {
    // A last row of -1 stands for the bottom row, so 0 to -1 marks all 600. A negative first row
    // is clamped to 0, but a last row past the bottom is not clamped: 10 to 700 marks nothing.
    int32_t first, last, from, to;  // from > to: nothing marked
  } cases[] = {{1, 0, 1, 0}, {0, -1, 0, 599}, {-5, 2, 0, 2}, {10, 700, 1, 0}, {598, 599, 598, 599}};
  for (const Case& c : cases) {
    // Flags are only ever set by an unlock, so marks from the previous case must be wiped before
    // they are compared.
    std::memset(s->dirty_rows, 0, 600);
    screen_lock();
    screen_unlock(c.first, c.last);
    for (int32_t r = 0; r < 600; ++r) {
      ASSERT_EQ(s->dirty_rows[r], (r >= c.from && r <= c.to) ? 1 : 0) << c.first << "," << c.last << " row " << r;
    }
  }
}

TEST_F(ScreenTest, SelectingImagesKeepsAndRestoresTheScreenView) {
  DrawTarget* t = draw_target_current();
  t->view[0] = 3;  // a view of the screen's own, as a caller may have set
  t->view[2] = 700;
  ImageBuffer* a = image_create(10, 5, 0, 32, 0);
  ImageBuffer* b = image_create(20, 700, 0, 32, 0);  // taller than the screen: the table grows
  EXPECT_GE(t->row_capacity, 700);
  EXPECT_EQ(t->view[3], 700);
  draw_target_select(a);
  int32_t cap = t->row_capacity;
  draw_target_select(a);  // same again: nothing changes
  // Ten 4-byte pixels take 40 bytes, padded to a pitch of 48; row 4 therefore starts 4 * 48 bytes
  // after the 32-byte header.
  EXPECT_EQ(t->rows[4], static_cast<uint8_t*>(a) + 32 + 4 * 48);
  draw_target_select(nullptr);
  EXPECT_EQ(t->view[0], 3);
  EXPECT_EQ(t->view[2], 700);
  // Going back to the 600-row screen keeps the larger table that the 700-row image needed.
  EXPECT_EQ(t->row_capacity, cap);
  EXPECT_EQ(t->rows[599], screen_current()->framebuffer + 599 * 3200);
  EXPECT_EQ(t->target_bytes_per_pixel, 4);
  EXPECT_EQ(t->flags & (DRAW_TARGET_FRESH | DRAW_TARGET_IMAGE), 0u);

  // A legacy header takes the screen's pixel size.
  alignas(16) uint8_t legacy[4 + 6 * 2 * 4] = {0x30, 0x00, 0x02, 0x00};  // width 6, height 2
  // The first header word holds the width above three bits of pixel size: 0x30 is 6 << 3 with
  // those bits zero. Legacy rows have no padding, so the pitch is 6 * 4 = 24 and row 1 follows the
  // 4-byte header and one row.
  draw_target_select(legacy);
  EXPECT_EQ(t->target_bytes_per_pixel, 4);
  EXPECT_EQ(t->target_pitch, 24);
  EXPECT_EQ(t->rows[1], legacy + 4 + 24);
  draw_target_select(nullptr);
  image_destroy(a);
  image_destroy(b);
}

TEST_F(ScreenTest, KeyRingHoldsTheLastFifteen) {
  KeyBuffer& k = key_buffer();
  // Codes left over from earlier would take up places in the ring and spoil the order checked
  // below.
  while (key_buffer_pop() != 0) {
  }
  screen_lock();
  // Twenty pushes into fifteen places push out the oldest five, leaving 6 to 20 to be popped in
  // order.
  for (int32_t code = 1; code <= 20; ++code) key_buffer_push(code);
  screen_unlock(1, 0);
  EXPECT_EQ(k.key_pressed, 1);
  // Taking the pressed flag clears it but leaves the ring alone: the codes can still be popped
  // afterwards.
  EXPECT_EQ(key_pressed_take(), 1);
  EXPECT_EQ(key_pressed_take(), 0);
  for (int32_t code = 6; code <= 20; ++code) EXPECT_EQ(key_buffer_pop(), code);
  EXPECT_EQ(key_buffer_pop(), 0);
}

// This does not use the fixture, so no screen is opened for it; the first close removes any left
// by an earlier test.
TEST(ScreenWithoutPresentation, CloseAndLocksWithoutAScreenDoNothing) {
  screen_close();
  screen_lock();
  screen_unlock(0, -1);
  screen_close();
  EXPECT_EQ(screen_current(), nullptr);
  EXPECT_EQ(console_routed(), nullptr);
}

// The lock nests per thread: a second drawing thread waits at its first level while the first
// holds the lock at any depth. Each turn reads, yields and writes a count that only the lock
// guards (under ThreadSanitizer any overlap is reported too).
TEST_F(ScreenTest, TwoDrawingThreadsTakeTheLockInTurn) {
  GraphicsScreen* s = screen_current();
  int64_t turns = 0;
  auto draw = [s, &turns](int32_t row) {
    for (int i = 0; i < 300; ++i) {
      screen_lock();
      screen_lock();  // as an operation nests inside its caller's lock
      // Without exclusion both threads could read 5 and both write 6, losing a turn; the yield
      // makes such an overlap likely.
      int64_t seen = turns;
      std::this_thread::yield();
      turns = seen + 1;
      screen_mark_rows(s, row, row);
      screen_unlock(1, 0);
      // Still held at depth 1: the count cannot move under this thread.
      EXPECT_EQ(turns, seen + 1);
      screen_unlock(1, 0);
    }
  };
  std::thread second(draw, 1);
  draw(0);
  // The count may be read without the lock only once the second thread has ended; 300 turns from
  // each give 600.
  second.join();
  EXPECT_EQ(turns, 600);
  EXPECT_TRUE(test::screen_lock_free());
}

}  // namespace
}  // namespace bp
