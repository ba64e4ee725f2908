#include "image/picture_target.h"

#include <algorithm>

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

void picture_target_fill_new(ImageBuffer* buffer, uint32_t colour, int64_t pixels) {
  // The context is set up for the screen first: doing that after the selection would rebind the
  // screen and fill with the screen's pixel size.
  DrawTarget* t = draw_target_current();
  draw_target_select(buffer);
  t->fill_pixels(static_cast<uint8_t*>(buffer) + sizeof(ImageHeader), colour, pixels);
}

void picture_target_forget(const ImageBuffer* buffer) { draw_target_forget(buffer); }

void picture_target_select(PictureTarget* target) {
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
