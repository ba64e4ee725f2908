// image_create: a buffer sized by the open screen's pixels, made the creating thread's drawing
// target and filled through it.
#include "bildpuffer/image_buffer.h"
#include "image/image_buffer.h"
#include "screen/draw_target.h"
#include "screen/graphics_screen.h"

namespace bp {

ImageBuffer* image_create(int32_t width, int32_t height, uint32_t colour, int32_t depth, int32_t flags) {
  const GraphicsScreen* s = screen_current();
  uint32_t fill = 0;
  int64_t pixels = 0;
  uint8_t* header = image_make_for_screen(width, height, colour, depth, flags, s ? s->bytes_per_pixel : 0, &fill, &pixels);
  if (!header) return nullptr;
  // One call of the fill routine fills every slot from the first row on, row slack included.
  draw_target_adopt(header);
  draw_target_current()->fill_pixels(header + sizeof(ImageHeader), fill, pixels);
  return header;
}

}  // namespace bp
