#include "screen/draw_target.h"

#include <cstdlib>
#include <cstring>

#include "screen/graphics_screen.h"

namespace bp {

namespace {

// One context per thread; its row table is released when the thread ends.
struct TargetHolder {
  DrawTarget target;
  ~TargetHolder() { std::free(target.rows); }
};
thread_local TargetHolder t_holder;

void install_routines(DrawTarget* t, int32_t bytes_per_pixel) {
  const PixelRoutines* r = pixel_routines_for(bytes_per_pixel);
  t->put_pixel = r ? r->put_pixel : nullptr;
  t->get_pixel = r ? r->get_pixel : nullptr;
  t->fill_pixels = r ? r->fill_pixels : nullptr;
  t->copy_pixels = r ? r->copy_pixels : nullptr;
}

// Grows the row table to at least `rows` entries; false when memory runs out.
bool ensure_rows(DrawTarget* t, int64_t rows) {
  if (rows <= t->row_capacity) return true;
  auto* grown = static_cast<uint8_t**>(std::realloc(t->rows, static_cast<size_t>(rows) * sizeof(uint8_t*)));
  if (!grown) return false;
  t->rows = grown;
  t->row_capacity = static_cast<int32_t>(rows);
  return true;
}

void bind_screen(DrawTarget* t, GraphicsScreen* s) {
  std::memcpy(t->view, t->saved_view, sizeof t->view);
  t->target_bytes_per_pixel = s->bytes_per_pixel;
  t->target_pitch = s->pitch;
  uint8_t* page = s->pages[t->work_page];
  for (int32_t i = 0; i < s->height; ++i) t->rows[i] = page + static_cast<size_t>(i) * static_cast<size_t>(s->pitch);
  install_routines(t, s->bytes_per_pixel);
  t->flags &= ~(DRAW_TARGET_FRESH | DRAW_TARGET_IMAGE);
}

}  // namespace

DrawTarget* draw_target_current() {
  DrawTarget* t = &t_holder.target;
  GraphicsScreen* s = screen_current();
  if (!s || t->screen_id == s->id) return t;

  std::free(t->rows);
  *t = DrawTarget{};
  t->screen_id = s->id;
  t->saved_view[2] = s->width;
  t->saved_view[3] = s->height;
  t->rows = static_cast<uint8_t**>(std::calloc(static_cast<size_t>(s->height), sizeof(uint8_t*)));
  t->row_capacity = t->rows ? s->height : 0;
  t->fg_colour = s->depth == 8 ? 15u : s->colour_mask;
  t->bg_colour = s->colour_mask & 0xFF000000u;
  t->flags = DRAW_TARGET_FRESH;
  if (t->rows) draw_target_select(nullptr);
  install_routines(t, s->bytes_per_pixel);
  return t;
}

void draw_target_prepare() { draw_target_current(); }

void draw_target_select(ImageBuffer* target) {
  DrawTarget* t = &t_holder.target;
  GraphicsScreen* s = screen_current();
  if (!target) {
    if (s && (t->flags & (DRAW_TARGET_FRESH | DRAW_TARGET_IMAGE)) && ensure_rows(t, s->height)) {
      bind_screen(t, s);
    }
    t->last_target = nullptr;
    t->last_target_serial = 0;
    return;
  }

  uint64_t serial = image_serial(target);
  if (target == t->last_target && serial == t->last_target_serial) return;

  // Legacy rows are spaced by the screen's pixel size, whatever the header's own bits say.
  const ImageGeometry g = image_geometry(target, s ? s->bytes_per_pixel : 0);
  int64_t bytes = g.bytes_per_pixel, width = g.width, height = g.height, pitch = g.pitch;
  uint8_t* pixels = static_cast<uint8_t*>(target) + g.header_size;
  // Headers from files can claim sizes the table cannot hold; such a target gets no rows.
  if (height > INT32_MAX || !ensure_rows(t, height)) height = 0;

  if (!t->last_target) std::memcpy(t->saved_view, t->view, sizeof t->view);
  t->view[0] = 0;
  t->view[1] = 0;
  t->view[2] = static_cast<int32_t>(width > INT32_MAX ? INT32_MAX : width);
  t->view[3] = static_cast<int32_t>(height);
  for (int64_t i = 0; i < height; ++i) {
    t->rows[i] = pixels + static_cast<size_t>(i * pitch);
  }
  t->target_bytes_per_pixel = static_cast<int32_t>(bytes);
  t->target_pitch = static_cast<int32_t>(pitch);
  install_routines(t, static_cast<int32_t>(bytes));
  t->flags |= DRAW_TARGET_IMAGE;
  t->last_target = target;
  t->last_target_serial = serial;
}

void draw_target_adopt(ImageBuffer* buffer) {
  draw_target_current();
  draw_target_select(buffer);
}

void draw_target_forget(const ImageBuffer* buffer) {
  DrawTarget* t = &t_holder.target;
  if (t->last_target != buffer) return;
  // Keep the image flag so the next selection of the screen rebinds its rows, and drop the
  // rows that point into the freed block.
  std::memcpy(t->view, t->saved_view, sizeof t->view);
  t->last_target = nullptr;
  t->last_target_serial = 0;
  for (int32_t i = 0; i < t->row_capacity; ++i) t->rows[i] = nullptr;
  t->flags |= DRAW_TARGET_IMAGE;
}

}  // namespace bp
