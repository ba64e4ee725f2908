// The open screen as picture operations reach it (image/picture_screen.h): graphics_screen.cpp
// hands this table to image/ when a screen opens and takes it back when it closes.
#include "screen/picture_screen.h"

#include <cstring>

#include "screen/draw_target.h"
#include "screen/graphics_screen.h"

namespace bp {

namespace {

// The work page belongs to the calling thread, so two threads can get different pages; with no
// screen open the result stays as default-constructed.
PictureScreenPage page() {
  const DrawTarget* t = draw_target_current();
  PictureScreenPage out;
  const GraphicsScreen* s = screen_current();
  if (!s) return out;
  out.pixels = s->pages[t->work_page];
  out.width = s->width;
  out.height = s->height;
  out.bytes_per_pixel = s->bytes_per_pixel;
  out.pitch = s->pitch;
  out.depth = s->depth;
  out.shown = s->visible_page == t->work_page;
  out.palette = screen_index_palette(s);
  return out;
}

int32_t pixel_size() {
  const GraphicsScreen* s = screen_current();
  return s ? s->bytes_per_pixel : 0;
}

void lock() { screen_lock(); }

void unlock() { screen_unlock(SCREEN_ROWS_NONE.first, SCREEN_ROWS_NONE.last); }

// A count of 0 copies nothing but still sends the current 256 entries out again; a smaller count
// than 256 leaves the later entries as they were. The count must be at most 256.
void palette_deliver(const uint32_t* entries, int32_t count) {
  GraphicsScreen* s = screen_current();
  if (!s) return;
  if (count > 0) std::memcpy(s->device_palette, entries, static_cast<size_t>(count) * sizeof entries[0]);
  palette_apply();
}

// Leaves entries untouched when no screen is open. The array reference makes sizeof cover all 256
// entries, 1024 bytes; a pointer would shrink it.
void palette_copy(uint32_t (&entries)[256]) {
  ScreenLockGuard lock;
  if (const GraphicsScreen* s = screen_current()) std::memcpy(entries, s->device_palette, sizeof entries);
}

void rows_changed() {
  if (GraphicsScreen* s = screen_current()) screen_mark_rows(s, 0, s->height - 1);
}

// The thread's draw target changes even when out is null; out only reports what was selected.
void select(ImageBuffer* buffer, PictureSelection* out) {
  draw_target_select(buffer);
  if (!out) return;
  const DrawTarget* t = draw_target_current();
  const GraphicsScreen* s = screen_current();
  out->rows = t->rows;
  out->row_capacity = t->row_capacity;
  std::memcpy(out->view, t->view, sizeof out->view);
  out->bytes_per_pixel = t->target_bytes_per_pixel;
  out->pitch = t->target_pitch;
  out->shown = s && s->visible_page == t->work_page;
}

// Filled by position, so the order must match the members of PictureScreen.
constexpr PictureScreen kTable = {page,         pixel_size, lock,   unlock,          palette_deliver,
                                  palette_copy, rows_changed, select, draw_target_adopt, draw_target_forget};

}  // namespace

IndexPalette screen_index_palette(const GraphicsScreen* screen) {
  if (!screen) return {};
  // Only the low eight bits fit the byte: 0x0F stays 15, 0xFFFFFFFF becomes 255.
  return {screen->device_palette, static_cast<uint8_t>(screen->colour_mask & 0xFF)};
}

void picture_screen_open() { picture_screen_set(&kTable); }

void picture_screen_close() { picture_screen_set(nullptr); }

}  // namespace bp
