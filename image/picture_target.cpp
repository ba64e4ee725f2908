#include "image/picture_target.h"

#include <algorithm>
#include <cstring>

#include "screen/draw_target.h"
#include "screen/graphics_screen.h"

namespace bp {

namespace {

bool shows_work_page(const GraphicsScreen* screen, const DrawTarget* t) {
  return screen->visible_page == t->work_page;
}

PictureTarget resolve(const ImageBuffer* buffer, int64_t stated_size) {
  draw_target_prepare();
  PictureTarget target;
  target.screen = screen_current();
  target.buffer = buffer;
  target.stated_size = stated_size;
  target.palette = picture_target_palette(target.screen);
  GraphicsScreen* s = target.screen;
  if (!s) return target;
  target.screen_bytes_per_pixel = s->bytes_per_pixel;
  target.screen_depth = s->depth;
  const DrawTarget* t = draw_target_current();
  target.work_page = s->pages[t->work_page];
  if (!buffer) {
    target.clip_width = s->width;
    target.clip_height = s->height;
    target.bytes_per_pixel = s->bytes_per_pixel;
    target.pitch = s->pitch;
    target.visible_page = shows_work_page(s, t);
  }
  return target;
}

// A detached record of `buffer`'s own geometry; rows stay unset.
PictureTarget detached(const ImageBuffer* buffer) {
  PictureTarget target;
  target.detached = true;
  target.buffer = buffer;
  const ImageGeometry g = image_geometry(buffer, 0);
  target.row_count = g.height;
  target.clip_width = g.width;
  target.clip_height = g.height;
  target.bytes_per_pixel = static_cast<int32_t>(g.bytes_per_pixel);
  target.pitch = g.pitch;
  return target;
}

}  // namespace

IndexPalette picture_target_palette(const GraphicsScreen* screen) {
  if (!screen) return {};
  return {screen->device_palette, static_cast<uint8_t>(screen->colour_mask & 0xFF)};
}

PictureTarget picture_target_resolve(ImageBuffer* buffer, int64_t stated_size) {
  PictureTarget target = resolve(buffer, stated_size);
  target.writable = buffer;
  return target;
}

PictureTarget picture_source_resolve(const ImageBuffer* source) { return resolve(source, IMAGE_CAPACITY_UNKNOWN); }

void picture_frame_select_screen() {
  if (screen_current()) draw_target_select(nullptr);
}

void picture_target_adopt_new(ImageBuffer* buffer) {
  // The context is set up for the screen first: doing that after the selection would rebind the
  // screen and fill with the screen's pixel size.
  draw_target_current();
  draw_target_select(buffer);
}

void picture_target_fill_new(ImageBuffer* buffer, uint32_t colour, int64_t pixels) {
  picture_target_adopt_new(buffer);
  draw_target_current()->fill_pixels(static_cast<uint8_t*>(buffer) + sizeof(ImageHeader), colour, pixels);
}

void picture_target_fill_rows(const PictureTarget& target, int64_t first, int64_t end, int64_t from_byte) {
  const ImageGeometry g = image_geometry(target.buffer, 0);
  const PixelRoutines* routines = pixel_routines_for(static_cast<int32_t>(g.bytes_per_pixel));
  first = std::max<int64_t>(first, 0);
  end = std::min(end, g.height);
  from_byte = std::clamp<int64_t>(from_byte, 0, g.pitch);
  if (!routines || first >= end) return;
  auto* pixels = static_cast<uint8_t*>(target.writable) + g.header_size;
  if (from_byte == 0) {  // whole rows are one stretch
    routines->fill_pixels(pixels + first * g.pitch, target.fill_colour, (end - first) * g.pitch / g.bytes_per_pixel);
    return;
  }
  const int64_t count = (g.pitch - from_byte) / g.bytes_per_pixel;
  if (count == 0) return;
  for (int64_t y = first; y < end; ++y) {
    routines->fill_pixels(pixels + y * g.pitch + from_byte, target.fill_colour, count);
  }
}

void picture_target_fill_except(PictureTarget& target, int64_t rows, int64_t row_bytes) {
  if (!target.fill_pending) return;
  target.fill_pending = false;
  picture_target_fill_rows(target, 0, rows, row_bytes);
  picture_target_fill_rows(target, std::max<int64_t>(rows, 0), INT64_MAX, 0);
}

void picture_target_fill(ImageBuffer* buffer, uint32_t colour, int64_t pixels) {
  const PixelRoutines* routines = pixel_routines_for(static_cast<int32_t>(image_geometry(buffer, 0).bytes_per_pixel));
  if (routines) routines->fill_pixels(static_cast<uint8_t*>(buffer) + sizeof(ImageHeader), colour, pixels);
}

int32_t picture_target_screen_pixel_size() {
  const GraphicsScreen* s = screen_current();
  return s ? s->bytes_per_pixel : 0;
}

void picture_target_forget(const ImageBuffer* buffer) { draw_target_forget(buffer); }

PictureTarget picture_target_detached(ImageBuffer* buffer, uint8_t** rows, uint32_t (&palette)[256]) {
  PictureTarget target = detached(buffer);
  target.writable = buffer;
  auto* first = static_cast<uint8_t*>(buffer) + sizeof(ImageHeader);
  if (rows) {
    for (int64_t y = 0; y < target.row_count; ++y) rows[y] = first + y * target.pitch;
  }
  target.rows = rows;
  target.own_palette = palette;
  target.palette = {palette, 0xFF};
  return target;
}

PictureTarget picture_source_detached(const ImageBuffer* source, uint32_t* palette) {
  PictureTarget target = detached(source);
  target.own_palette = palette;
  return target;
}

PictureTargetLock::PictureTargetLock(const PictureTarget& target) : held_(target.screen != nullptr) {
  if (held_) screen_lock();
}

PictureTargetLock::~PictureTargetLock() {
  if (held_) screen_unlock(SCREEN_ROWS_NONE.first, SCREEN_ROWS_NONE.last);
}

void picture_target_palette_deliver(const PictureTarget& target, const uint32_t* entries, int32_t count,
                                    uint32_t* caller) {
  const size_t bytes = static_cast<size_t>(count) * sizeof entries[0];
  if (caller) {
    if (bytes) std::memcpy(caller, entries, bytes);
  } else if (target.screen) {
    if (bytes) std::memcpy(target.screen->device_palette, entries, bytes);
    palette_apply();
  } else if (target.own_palette && bytes) {
    std::memcpy(target.own_palette, entries, bytes);
  }
}

bool picture_source_geometry(const PictureTarget& target, SourceGeometry* out) {
  if (target.buffer) return source_geometry(target.buffer, target.screen_bytes_per_pixel, out);
  if (!target.screen) return false;
  *out = {target.work_page, 0, target.bytes_per_pixel, target.clip_width, target.clip_height, target.pitch};
  return true;
}

bool picture_target_has_palette(const PictureTarget& target) {
  return target.screen != nullptr || target.own_palette != nullptr;
}

bool picture_target_palette_copy(const PictureTarget& target, uint32_t (&entries)[256]) {
  if (target.screen) {
    ScreenLockGuard lock;
    std::memcpy(entries, target.screen->device_palette, sizeof entries);
    return true;
  }
  if (!target.own_palette) return false;
  std::memcpy(entries, target.own_palette, sizeof entries);
  return true;
}

void picture_target_rows_changed(const PictureTarget& target) {
  if (target.visible_page) screen_mark_rows(target.screen, 0, target.screen->height - 1);
}

void picture_target_select(PictureTarget* target) {
  if (target->detached) return;  // its rows are its own
  draw_target_select(target->writable);
  const DrawTarget* t = draw_target_current();
  target->rows = t->rows;
  // An image's rows end at its view height, which is 0 when its row table could not be made.
  target->row_count = !t->rows          ? 0
                      : target->buffer ? std::min<int64_t>(t->row_capacity, t->view[3])
                                       : t->row_capacity;
  target->clip_x = t->view[0];
  target->clip_y = t->view[1];
  target->clip_width = t->view[2];
  target->clip_height = t->view[3];
  target->bytes_per_pixel = t->target_bytes_per_pixel;
  target->pitch = t->target_pitch;
  target->visible_page = !target->buffer && target->screen && shows_work_page(target->screen, t);
}

}  // namespace bp
