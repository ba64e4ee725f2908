/*
 * Writes text to the emulated screen and reads back what it left: framebuffer pixels, text cells,
 * cursor, flags and dirty pixel rows. Most cases run on the 800 x 600, 32-bit screen the fixture
 * provides: place sets the cursor and clears the dirty marks, write or print_text sends the text,
 * and the helpers compare the result. The pixel and cell helpers have that screen's sizes built
 * in, so the tests on odd screen sizes compute addresses from the screen's own fields. The last
 * tests close the screen and check that print_text goes to standard output instead.
 */
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/console.h"
#include "core/runtime_error.h"
#include "platform/beep.h"
#include "screen/draw_target.h"
#include "screen/graphics_screen.h"
#include "screen/screen_console.h"
#include "screen/text_font.h"
#include "test_support.h"

namespace bp {
namespace {

using test::ScreenTest;

constexpr uint32_t kWhite = 0xFFFFFFFFu, kBlack = 0xFF000000u;
constexpr int32_t kMarkerRow = 10;  // text row that no case writes to: shows how far the view scrolled

// A row is 800 pixels of 4 bytes, hence 3200; pixel(8, 1) reads at byte offset 3232. The helper is
// valid only on the fixture's screen, not after a test opens another geometry.
uint32_t pixel(int32_t x, int32_t y) {
  return image_read_u32(screen_current()->framebuffer, size_t(y) * 3200 + size_t(x) * 4);
}
void set_pixel(int32_t x, int32_t y, uint32_t v) {
  std::memcpy(screen_current()->framebuffer + size_t(y) * 3200 + size_t(x) * 4, &v, 4);
}
// The grid is 100 columns by 75 rows, so cell(99, 74) is index 7499, the last one. Index 0 of
// text_cells is the page the tests write to.
TextCell& cell(int32_t column, int32_t row) { return screen_current()->text_cells[0][row * 100 + column]; }

// Bit 0 is the leftmost pixel: a row byte of 0x0F lights i = 0 to 3, the left half of the cell.
bool glyph_bit(uint8_t code, int32_t i, int32_t j) { return (text_font_8x8()->glyphs[code * 8 + j] >> i) & 1; }

// Checks that cell (column, row) shows the glyph of `code` in the given colours.
void expect_glyph_at(int32_t column, int32_t row, uint8_t code, uint32_t fg, uint32_t bg) {
  // An ASSERT in a void helper leaves the helper but not the test that called it, so a wrong glyph
  // is reported once and the test's remaining checks still run.
  for (int32_t j = 0; j < 8; ++j)
    for (int32_t i = 0; i < 8; ++i)
      ASSERT_EQ(pixel(column * 8 + i, row * 8 + j), glyph_bit(code, i, j) ? fg : bg)
          << "code " << int(code) << " pixel " << i << "," << j;
}

void write(const std::string& text) { screen_text_out(text.data(), static_cast<int32_t>(text.size())); }

// The hook is a plain function without a context argument, so the count has to live in a global;
// SetUp resets it for each test.
int g_beeps = 0;
void count_beep(int32_t frequency, int32_t milliseconds) {
  // The expectations run inside the hook, so a beep of another pitch or length fails the test that
  // caused it.
  EXPECT_EQ(frequency, 1000);
  EXPECT_EQ(milliseconds, 250);
  ++g_beeps;
}

// Routes beeps to count_beep for the length of one test. The hook goes in after the base fixture
// is set up and comes out before that is torn down.
class TextOutTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    platform_beep_hook_set(count_beep);
    g_beeps = 0;
  }
  void TearDown() override {
    platform_beep_hook_set(nullptr);
    ScreenTest::TearDown();
  }
  // Sets the cursor state directly, without going through the output code. Only the
  // deferred-scroll bit changes; the other flags keep their values. Clearing the 600 row marks
  // last means that a later expect_dirty sees just the output that follows this call.
  void place(int32_t column, int32_t row, bool deferred) {
    GraphicsScreen* s = screen_current();
    s->cursor_column = column;
    s->cursor_row = row;
    s->flags = deferred ? (s->flags | SCREEN_FLAG_DEFERRED_SCROLL) : (s->flags & ~SCREEN_FLAG_DEFERRED_SCROLL);
    std::memset(s->dirty_rows, 0, 600);
  }
  // Checks all 600 rows, so a row marked needlessly fails just like one left unmarked. With first
  // > last, as in 1, 0, no row satisfies the condition and none may be marked.
  void expect_dirty(int32_t first, int32_t last) {
    for (int32_t y = 0; y < 600; ++y)
      ASSERT_EQ(screen_current()->dirty_rows[y], (y >= first && y <= last) ? 1 : 0) << "pixel row " << y;
  }
};

// One output with its start state and the state wanted afterwards. Text row r covers pixel rows 8r
// to 8r + 7, so output in row 74 marks 592 to 599, while a scroll of the full view marks 0 to 599.
struct TextCase {
  const char* name;
  int32_t column, row;
  bool deferred;
  std::string text;
  int32_t want_column, want_row;
  bool want_deferred;
  int32_t scrolled;                 // text rows the view moved up
  int32_t dirty_first, dirty_last;  // pixel rows; first > last: none
  int32_t beeps;
};
// Test names show the case name, not the bytes of the record.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class TextOutCases : public TextOutTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(TextOutCases, MovesTheCursorScrollsAndMarksRows) {
  const TextCase& c = GetParam();
  // The marker is one cell and one pixel, both in column 99 of row 10, because cells and pixels
  // are moved separately and either could go wrong alone. Its colour has a zero top byte, so it
  // cannot be mistaken for the black or white of text.
  cell(99, kMarkerRow).character = 'M';
  set_pixel(799, kMarkerRow * 8, 0x00ABCDEFu);
  place(c.column, c.row, c.deferred);
  write(c.text);

  GraphicsScreen* s = screen_current();
  EXPECT_EQ(s->cursor_column, c.want_column);
  EXPECT_EQ(s->cursor_row, c.want_row);
  EXPECT_EQ((s->flags & SCREEN_FLAG_DEFERRED_SCROLL) != 0, c.want_deferred);
  expect_dirty(c.dirty_first, c.dirty_last);
  EXPECT_EQ(g_beeps, c.beeps);
  EXPECT_TRUE(test::screen_lock_free());
  // One scrolled row puts the marker in row 9, pixel row 72. With 75 scrolled rows the result is
  // -65: the marker has left the view, and its old place must be blank.
  int32_t marker_row = kMarkerRow - c.scrolled;
  if (marker_row >= 0) {
    EXPECT_EQ(cell(99, marker_row).character, 'M');
    EXPECT_EQ(pixel(799, marker_row * 8), 0x00ABCDEFu);
  } else {
    EXPECT_EQ(cell(99, kMarkerRow).character, 32) << "scrolled out of the view";
    EXPECT_EQ(pixel(799, kMarkerRow * 8), kBlack);
  }
  // No scrolling case writes to column 99 of the bottom row after its scroll, so that cell and its
  // corner pixel must show the cleared state.
  if (c.scrolled > 0) {
    EXPECT_EQ(cell(99, 74).character, 32) << "the freed bottom row is cleared";
    EXPECT_EQ(pixel(799, 599), kBlack);
  }
}

const std::string k100(100, 'x');

// Filling a row moves the cursor to the next one, but in row 74 it stays in column 99 with the
// scroll pending; the next output, even a carriage return, scrolls first. A line feed there
// scrolls at once. Tabs go to the next multiple of 8, and from column 96 the target 104 becomes
// column 4 of the next row. 2000 characters fill 20 rows, from 30 to 49, which are pixel rows 240
// to 399. 5000 line feeds count as 75 scrolled rows, the height of the view.
INSTANTIATE_TEST_SUITE_P(
    Table, TextOutCases,
    ::testing::Values(
        TextCase{"fills_a_row", 0, 0, false, k100, 0, 1, false, 0, 0, 7, 0},
        TextCase{"wraps_into_the_next_row", 0, 0, false, k100 + "x", 1, 1, false, 0, 0, 15, 0},
        TextCase{"filling_the_bottom_row_defers_the_scroll", 0, 74, false, k100, 99, 74, true, 0, 592, 599, 0},
        TextCase{"deferred_scroll_happens_at_the_next_output", 99, 74, true, "y", 1, 74, false, 1, 0, 599, 0},
        TextCase{"deferred_scroll_before_a_carriage_return", 99, 74, true, "\r", 0, 74, false, 1, 0, 599, 0},
        TextCase{"line_end_on_the_bottom_row_scrolls_at_once", 5, 74, false, "\r\n", 0, 74, false, 1, 0, 599, 0},
        TextCase{"three_line_feeds_on_the_bottom_row", 0, 74, false, "\n\n\n", 0, 74, false, 3, 0, 599, 0},
        TextCase{"many_line_feeds_clear_the_view", 0, 74, false, std::string(5000, '\n'), 0, 74, false, 75, 0,
                 599, 0},
        TextCase{"tab_from_column_3", 3, 0, false, "\t", 8, 0, false, 0, 0, 7, 0},
        TextCase{"tab_from_column_8", 8, 0, false, "\t", 16, 0, false, 0, 0, 7, 0},
        TextCase{"tab_past_the_row_end_wraps", 96, 0, false, "\t", 4, 1, false, 0, 0, 15, 0},
        TextCase{"tab_after_characters", 0, 0, false, "ab\tc", 9, 0, false, 0, 0, 7, 0},
        TextCase{"backspace_in_column_0", 0, 0, false, "\b", 0, 0, false, 0, 1, 0, 0},
        TextCase{"backspace", 5, 0, false, "\b", 4, 0, false, 0, 1, 0, 0},
        TextCase{"bell_draws_nothing", 5, 0, false, "\a", 5, 0, false, 0, 1, 0, 1},
        TextCase{"bell_after_a_line_end_on_the_bottom_row", 5, 74, false, "\n\a", 0, 74, false, 1, 0, 599, 1},
        TextCase{"line_feed", 5, 3, false, "\n", 0, 4, false, 0, 1, 0, 0},
        TextCase{"line_end_between_words", 0, 0, false, "ab\r\ncd", 2, 1, false, 0, 0, 15, 0},
        TextCase{"codes_11_and_12_are_drawn", 0, 0, false, "\x0b\x0c", 2, 0, false, 0, 0, 7, 0},
        TextCase{"more_than_one_run", 0, 30, false, std::string(2000, 'r'), 0, 50, false, 0, 240, 399, 0},
        TextCase{"nothing", 7, 7, false, "", 7, 7, false, 0, 1, 0, 0}),
    [](const ::testing::TestParamInfo<TextCase>& param_info) { return std::string(param_info.param.name); });

TEST_F(TextOutTest, ConfirmationIsDrawnWhiteOnBlackInTheTopRow) {
  // Whatever was there before is covered: every pixel of a cell is written.
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 300; ++x) set_pixel(x, y, 0xFFFF00FFu);
  place(0, 0, false);
  const std::string text = "Bildpuffer erfolgreich gespeichert.";
  print_text(0, string_temp_text(text.data(), 35), 1);
  EXPECT_EQ(error_get(), ERROR_OK);
  for (int32_t k = 0; k < 35; ++k) {
    const auto character = static_cast<uint8_t>(text[static_cast<size_t>(k)]);
    expect_glyph_at(k, 0, character, kWhite, kBlack);
    EXPECT_EQ(cell(k, 0).character, character);
    EXPECT_EQ(cell(k, 0).fg_colour, kWhite);
    EXPECT_EQ(cell(k, 0).bg_colour, kBlack);
  }
  // The 35 characters end at pixel 279. Pixel 280 keeps the paint, which shows that ending the
  // line does not clear the rest of the row.
  EXPECT_EQ(pixel(280, 0), 0xFFFF00FFu);
  EXPECT_EQ(cell(35, 0).character, 32);
  EXPECT_EQ(screen_current()->cursor_column, 0);
  EXPECT_EQ(screen_current()->cursor_row, 1);
  expect_dirty(0, 7);
}

// The colours are taken from the current draw target, not from the screen. Glyph 0xDB is solid, so
// its pixels can only prove the foreground; its background is checked through the cell.
TEST_F(TextOutTest, GlyphsUseTheThreadsColours) {
  DrawTarget* t = draw_target_current();
  t->fg_colour = 0xFF00FF00u;
  t->bg_colour = 0xFF000080u;
  place(3, 2, false);
  write("\x01\xdb");
  expect_glyph_at(3, 2, 1, 0xFF00FF00u, 0xFF000080u);
  expect_glyph_at(4, 2, 0xDB, 0xFF00FF00u, 0xFF000080u);
  EXPECT_EQ(cell(4, 2).character, 0xDB);
  EXPECT_EQ(cell(4, 2).bg_colour, 0xFF000080u);
}

// Written alone, 255 paints only the bottom pixel row of its cell and leaves the seven above as
// they were, though the cell stores 255, the cursor advances and all eight pixel rows are marked.
TEST_F(TextOutTest, LoneCharacter255UnderlinesItsCell) {
  const uint32_t paint = 0xFF123456u;
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 32; ++x) set_pixel(x, y, paint);
  place(1, 0, false);
  write("\xff");
  for (int32_t j = 0; j < 8; ++j)
    for (int32_t i = 0; i < 8; ++i) ASSERT_EQ(pixel(8 + i, j), j == 7 ? kWhite : paint) << i << "," << j;
  EXPECT_EQ(pixel(7, 7), paint);
  EXPECT_EQ(cell(1, 0).character, 255);
  EXPECT_EQ(screen_current()->cursor_column, 2);
  expect_dirty(0, 7);

  // Inside a longer piece it is an ordinary (blank) character; a tab's spaces join the piece.
  struct Case {
    const char* text;
    int32_t row, column_of_255;
  } cases[] = {{"a\xff", 1, 1}, {"\xff\t", 2, 0}, {"\xff\tb", 3, 0}};
  for (const Case& c : cases) {
    // Painting the bottom pixel row first makes both mistakes visible: an underline would leave
    // white there and a skipped cell would leave the paint, while the blank glyph needs black.
    for (int32_t x = 0; x < 32; ++x) set_pixel(x, c.row * 8 + 7, paint);
    place(0, c.row, false);
    write(c.text);
    expect_glyph_at(c.column_of_255, c.row, 255, kWhite, kBlack);
  }
  // From the last case: 255 moves to column 1, the tab to 8 and the letter to 9.
  EXPECT_EQ(screen_current()->cursor_column, 9);
}

TEST_F(TextOutTest, ScrollMovesPixelsAndCellsUpByOneRow) {
  place(0, 74, false);
  write("Z");
  expect_glyph_at(0, 74, 'Z', kWhite, kBlack);
  // Takes the cursor back to column 0 and clears the marks left by drawing the Z, so the final
  // check covers the scroll alone.
  place(0, 74, false);
  write("\n");
  expect_glyph_at(0, 73, 'Z', kWhite, kBlack);
  EXPECT_EQ(cell(0, 73).character, 'Z');
  EXPECT_EQ(cell(0, 74).character, 32);
  for (int32_t y = 592; y < 600; ++y)
    for (int32_t x = 0; x < 800; ++x) ASSERT_EQ(pixel(x, y), kBlack);
  expect_dirty(0, 599);
}

// Both bounds of the view are inclusive: rows 10 to 20 are pixel rows 80 to 167. The T in row 0
// lies outside and must stay, while the V moves from row 20 to 19.
TEST_F(TextOutTest, ScrollStaysInsideANarrowTextView) {
  TextView& view = console_text_view();
  view.top = 10;
  view.bottom = 20;
  place(0, 0, false);
  write("T");
  place(0, 20, false);
  write("V\n");
  EXPECT_EQ(screen_current()->cursor_row, 20);
  expect_glyph_at(0, 19, 'V', kWhite, kBlack);
  expect_glyph_at(0, 0, 'T', kWhite, kBlack);
  expect_dirty(80, 167);
  // The view is changed through a reference, so its full range is put back by hand. A failed glyph
  // check returns only from its helper and does not skip this.
  view.top = 0;
  view.bottom = 74;
}

// An empty text with flag 1 still ends the line, and flag 2 leaves the cursor behind the text just
// as 0 does.
TEST_F(TextOutTest, PrintTextReleasesItsTextAndEndsTheLineOnlyWithFlagOne) {
  place(0, 0, false);
  print_text(0, test::temp_string("ab"), 0);
  EXPECT_EQ(screen_current()->cursor_column, 2);
  print_text(0, test::temp_string(""), 1);
  EXPECT_EQ(screen_current()->cursor_column, 0);
  EXPECT_EQ(screen_current()->cursor_row, 1);
  print_text(0, test::temp_string("c"), 2);
  EXPECT_EQ(screen_current()->cursor_column, 1);
  EXPECT_EQ(screen_current()->cursor_row, 1);
}

struct Geometry {
  const char* name;
  int32_t width, height, depth, pages;
};
void PrintTo(const Geometry& g, std::ostream* os) { *os << g.name; }

class TextOnOddScreens : public TextOutTest, public ::testing::WithParamInterface<Geometry> {};

// Screens whose sides are no multiple of 8, smaller than a cell, of every pixel size, with
// several pages: text stays inside the grid's pixels on the work page, and the lock is let go.
TEST_P(TextOnOddScreens, StaysInsideTheGridOfTheWorkPage) {
  const Geometry& g = GetParam();
  screen_close();
  open_screen(g.width, g.height, g.depth, g.pages);
  GraphicsScreen* s = screen_current();
  // Pixels outside whole cells form a margin that text must not touch. A 9 x 15 page has room for
  // one cell, which leaves one column and seven rows; a 1 x 1 page has no cell and is all margin.
  const int32_t grid_width = s->text_columns * 8, grid_height = s->text_rows * 8;
  const size_t page_bytes = size_t(s->pitch) * size_t(s->height);
  for (int32_t y = 0; y < s->height; ++y)
    for (int32_t x = 0; x < s->width; ++x)
      if (x >= grid_width || y >= grid_height)
        std::memset(s->pages[0] + size_t(y) * size_t(s->pitch) + size_t(x) * size_t(s->bytes_per_pixel), 0x5A,
                    size_t(s->bytes_per_pixel));
  // The other pages are filled whole, including bytes between the end of a row's pixels and the
  // pitch, and must come back unchanged.
  for (int32_t p = 1; p < s->page_count; ++p) std::memset(s->pages[p], 0x5A, page_bytes);
  std::memset(s->dirty_rows, 0, size_t(s->height));

  std::string text;
  // 7 and 256 share no factor, so each 256 steps pass through every code once, mixing control
  // codes with glyphs; 3000 steps make more than eleven rounds.
  for (int32_t i = 0; i < 3000; ++i) text += static_cast<char>(i * 7 % 256);
  text += "\xff\t\xff\n\n\n\n\xff\b\b\r";
  for (int32_t k = 0; k < 3; ++k) write(text);

  EXPECT_TRUE(test::screen_lock_free());
  // Without any cell there is no valid cursor position, and a cursor at 0 would fail the
  // comparison with 0.
  if (s->text_columns > 0 && s->text_rows > 0) {
    EXPECT_LT(s->cursor_column, s->text_columns);
    EXPECT_LT(s->cursor_row, s->text_rows);
  }
  for (int32_t y = 0; y < s->height; ++y) {
    // Every row of the grid must have been marked and no row below it; without cells the grid
    // height is 0 and nothing may be marked.
    ASSERT_EQ(s->dirty_rows[y], y < grid_height ? 1 : 0) << "row " << y;
    for (int32_t x = 0; x < s->width; ++x) {
      if (x < grid_width && y < grid_height) continue;
      for (int32_t b = 0; b < s->bytes_per_pixel; ++b)
        ASSERT_EQ(s->pages[0][size_t(y) * size_t(s->pitch) + size_t(x) * size_t(s->bytes_per_pixel) + size_t(b)], 0x5A)
            << x << "," << y;
    }
  }
  for (int32_t p = 1; p < s->page_count; ++p)
    for (size_t i = 0; i < page_bytes; ++i) ASSERT_EQ(s->pages[p][i], 0x5A) << "page " << p;
}

INSTANTIATE_TEST_SUITE_P(Table, TextOnOddScreens,
                         ::testing::Values(Geometry{"one_pixel", 1, 1, 32, 1}, Geometry{"below_a_cell", 7, 7, 8, 1},
                                           Geometry{"one_cell_two_bytes", 8, 8, 16, 1},
                                           Geometry{"ragged_three_pages", 9, 15, 32, 3},
                                           Geometry{"ragged_one_bit_two_pages", 13, 17, 1, 2},
                                           Geometry{"one_row", 100, 8, 32, 1}, Geometry{"one_column", 8, 100, 2, 1},
                                           Geometry{"wide_ragged", 801, 603, 4, 1}),
                         [](const ::testing::TestParamInfo<Geometry>& param_info) {
                           return std::string(param_info.param.name);
                         });

struct ConsoleCase {
  const char* name;
  bool copied;  // the texts as temporary copies, else as descriptors that point at the literals
  std::vector<std::pair<const char*, int32_t>> calls;  // text and newline flag of each print_text
  const char* output;
};
void PrintTo(const ConsoleCase& c, std::ostream* os) { *os << c.name; }

class PrintTextWithoutScreen : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(PrintTextWithoutScreen, GoesToStandardOutputWithAPlainLineEnd) {
  const ConsoleCase& c = GetParam();
  // With the screen closed, print_text has no page to draw on and writes to standard output, which
  // is captured from the next line on.
  screen_close();
  testing::internal::CaptureStdout();
  for (const auto& [text, flag] : c.calls) {
    // Flag 1 adds a single line feed and no carriage return, so an empty text yields just that
    // character. A carriage return inside the text passes through unchanged.
    print_text(0, c.copied ? test::temp_string(text) : string_temp_text(text, int32_t(std::strlen(text))), flag);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
  EXPECT_EQ(error_get(), ERROR_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PrintTextWithoutScreen,
    ::testing::Values(ConsoleCase{"literals_and_an_empty_line", false, {{"Hallo", 1}, {"", 1}}, "Hallo\n\n"},
                      ConsoleCase{"copies_and_a_carriage_return", true, {{"Bildpuffer", 1}, {"a\r", 0}},
                                  "Bildpuffer\na\r"}),
    [](const ::testing::TestParamInfo<ConsoleCase>& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace bp
