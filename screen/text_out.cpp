// Text output onto the graphics screen: characters are drawn in the 8 x 8 font at the text
// cursor, inside the text view, scrolling the view when the cursor leaves its bottom row.
#include <algorithm>
#include <cstring>

#include "core/console.h"
#include "platform/beep.h"
#include "screen/draw_target.h"
#include "screen/graphics_screen.h"
#include "screen/screen_console.h"
#include "screen/text_font.h"

namespace bp {

namespace {

constexpr int32_t kRunCapacity = 1024;

// The state of one call: where it writes, the working cursor and what it has touched.
struct TextWriter {
  GraphicsScreen* screen;
  DrawTarget* target;
  const TextFont* font;
  TextCell* cells;
  int32_t columns, top, bottom;
  int32_t column, row;
  int32_t dirty_first, dirty_last;  // pixel rows; empty while first > last
  bool moved_last;  // the last thing done was a cursor move, with nothing drawn after it
  uint8_t run[kRunCapacity];
  int32_t run_length;
};

void mark_dirty(TextWriter& w, int32_t first, int32_t last) {
  w.dirty_first = std::min(w.dirty_first, first);
  w.dirty_last = std::max(w.dirty_last, last);
}

TextCell* cell_row(TextWriter& w, int32_t row) {
  return w.cells + static_cast<size_t>(row) * static_cast<size_t>(w.columns);
}

void clear_cells(TextWriter& w, int32_t first_row, int32_t last_row) {
  for (int32_t r = first_row; r <= last_row; ++r) {
    TextCell* cells = cell_row(w, r);
    for (int32_t c = 0; c < w.columns; ++c) cells[c] = TextCell{32, w.target->fg_colour, w.target->bg_colour};
  }
}

void fill_pixel_rows(TextWriter& w, int32_t first, int32_t last, int32_t width) {
  for (int32_t y = first; y <= last; ++y) w.target->fill_pixels(w.target->rows[y], w.target->bg_colour, width);
}

// Moves the view's rows up by n, clears the rows that come free, and leaves the cursor on the
// bottom row.
void scroll_up(TextWriter& w, int32_t n) {
  const int32_t gh = w.font->glyph_height;
  const int32_t first = w.top * gh, last = (w.bottom + 1) * gh - 1;
  const int32_t width = w.columns * w.font->glyph_width;
  const int32_t shift = n * gh;
  if (shift < last - first + 1) {
    for (int32_t y = first; y + shift <= last; ++y) {
      w.target->copy_pixels(w.target->rows[y], w.target->rows[y + shift], width);
    }
    fill_pixel_rows(w, last - shift + 1, last, width);
    for (int32_t r = w.top; r + n <= w.bottom; ++r) {
      std::memcpy(cell_row(w, r), cell_row(w, r + n), sizeof(TextCell) * static_cast<size_t>(w.columns));
    }
    clear_cells(w, w.bottom - n + 1, w.bottom);
  } else {
    fill_pixel_rows(w, first, last, width);
    clear_cells(w, w.top, w.bottom);
  }
  mark_dirty(w, first, last);
  w.row = w.bottom;
}

void scroll_if_below(TextWriter& w) {
  if (w.row > w.bottom) scroll_up(w, w.row - w.bottom);
}

void draw_glyph(TextWriter& w, uint8_t code, int32_t x, int32_t y) {
  const TextFont* f = w.font;
  const int32_t bytes_per_row = (f->glyph_width + 7) / 8;
  const uint8_t* rows = f->glyphs + code * f->glyph_height * bytes_per_row;
  for (int32_t j = 0; j < f->glyph_height; ++j) {
    const uint8_t* bits = rows + j * bytes_per_row;
    for (int32_t i = 0; i < f->glyph_width; ++i) {
      bool set = (bits[i / 8] >> (i % 8)) & 1;
      w.target->put_pixel(w.target->rows, x + i, y + j, set ? w.target->fg_colour : w.target->bg_colour);
    }
  }
}

// A lone character 255 underlines its cell and leaves the rest of it alone.
void draw_underline(TextWriter& w, int32_t x, int32_t y) {
  for (int32_t i = 0; i < w.font->glyph_width; ++i) {
    w.target->put_pixel(w.target->rows, x + i, y + w.font->glyph_height - 1, w.target->fg_colour);
  }
}

void draw_piece(TextWriter& w, const uint8_t* chars, int32_t length) {
  const int32_t x = w.column * w.font->glyph_width, y = w.row * w.font->glyph_height;
  if (length == 1 && chars[0] == 255) {
    draw_underline(w, x, y);
  } else {
    for (int32_t k = 0; k < length; ++k) draw_glyph(w, chars[k], x + k * w.font->glyph_width, y);
  }
  TextCell* cells = cell_row(w, w.row) + w.column;
  for (int32_t k = 0; k < length; ++k) cells[k] = TextCell{chars[k], w.target->fg_colour, w.target->bg_colour};
  mark_dirty(w, y, y + w.font->glyph_height - 1);
}

// Draws the collected characters row piece by row piece.
void flush_run(TextWriter& w) {
  int32_t done = 0;
  while (done < w.run_length) {
    scroll_if_below(w);
    int32_t piece = std::min(w.run_length - done, w.columns - w.column);
    draw_piece(w, w.run + done, piece);
    w.moved_last = false;
    done += piece;
    w.column += piece;
    if (w.column >= w.columns) {
      w.column = 0;
      ++w.row;
    }
  }
  w.run_length = 0;
}

void collect(TextWriter& w, uint8_t code) {
  if (w.run_length == kRunCapacity) flush_run(w);
  w.run[w.run_length++] = code;
}

// Rows below the view are scrolled away only when drawing needs them or the call ends; past
// one view's height more rows clear nothing more, so the count stops there.
void next_row(TextWriter& w) {
  if (w.row <= w.bottom + (w.bottom - w.top + 1)) ++w.row;
}

void write_char(TextWriter& w, uint8_t code) {
  switch (code) {
    case 7:
      platform_beep(1000, 250);
      break;
    case 8:
      flush_run(w);
      if (w.column > 0) --w.column;
      w.moved_last = true;
      break;
    case 9: {
      // The spaces join the run: a tab moves no cursor, so what is pending stays one piece.
      const int32_t column = (w.column + w.run_length) % w.columns;
      for (int32_t n = 8 - column % 8; n > 0; --n) collect(w, ' ');
      break;
    }
    case 10:
      flush_run(w);
      w.column = 0;
      next_row(w);
      w.moved_last = true;
      break;
    case 13:
      flush_run(w);
      w.column = 0;
      w.moved_last = true;
      break;
    default:
      collect(w, code);
  }
}

// The text view, read as the whole grid where it is not set, and kept inside the grid.
void text_area(const GraphicsScreen* s, int32_t* top, int32_t* bottom) {
  const TextView& view = console_text_view();
  *top = view.top < 0 ? 0 : std::min(view.top, s->text_rows - 1);
  *bottom = view.bottom < 0 ? s->text_rows - 1 : std::min(view.bottom, s->text_rows - 1);
  if (*bottom < *top) *bottom = *top;
}

void begin(TextWriter& w, GraphicsScreen* s, DrawTarget* t) {
  w.screen = s;
  w.target = t;
  w.font = s->font;
  w.cells = s->text_cells[t->work_page];
  w.columns = s->text_columns;
  text_area(s, &w.top, &w.bottom);
  w.column = std::clamp(s->cursor_column, 0, w.columns - 1);
  w.row = std::clamp(s->cursor_row, 0, s->text_rows - 1);
  w.dirty_first = s->height;
  w.dirty_last = -1;
  w.run_length = 0;
  w.moved_last = false;
  if (s->flags & SCREEN_FLAG_DEFERRED_SCROLL) {
    s->flags &= ~SCREEN_FLAG_DEFERRED_SCROLL;
    w.column = 0;
    ++w.row;
    scroll_if_below(w);
  }
}

// A line filled to its end on the bottom row parks the cursor in the last cell: the scroll
// waits until there is more to write.
void finish(TextWriter& w) {
  if (w.moved_last) scroll_if_below(w);
  if (w.column == 0 && w.row == w.bottom + 1) {
    w.screen->flags |= SCREEN_FLAG_DEFERRED_SCROLL;
    w.column = w.columns - 1;
    w.row = w.bottom;
  } else {
    scroll_if_below(w);
  }
  w.screen->cursor_column = w.column;
  w.screen->cursor_row = w.row;
  if (w.target->rows[0] == w.screen->framebuffer && w.dirty_first <= w.dirty_last) {
    screen_mark_rows(w.screen, w.dirty_first, w.dirty_last);
  }
}

}  // namespace

void screen_text_out(const char* chars, int32_t length) {
  GraphicsScreen* s = screen_current();
  if (length <= 0 || !chars || !s || s->text_columns < 1 || s->text_rows < 1) return;
  DrawTarget* t = draw_target_current();
  draw_target_select(nullptr);
  if (!t->rows || !t->put_pixel) return;
  ScreenLockGuard lock;  // finish() marks the rows drawn itself

  TextWriter w;
  begin(w, s, t);
  for (int32_t i = 0; i < length; ++i) write_char(w, static_cast<uint8_t>(chars[i]));
  flush_run(w);
  finish(w);
}

}  // namespace bp
