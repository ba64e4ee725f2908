// The plain pixel routines of the three pixel sizes, shared by the drawing context and by the
// loads and buffers that fill pixels without one.
#pragma once
#include <cstdint>

namespace bp {

using PutPixelFn = void (*)(uint8_t* const* rows, int32_t x, int32_t y, uint32_t colour);
using GetPixelFn = uint32_t (*)(uint8_t* const* rows, int32_t x, int32_t y);
using FillPixelsFn = void (*)(uint8_t* destination, uint32_t colour, int64_t count);
using CopyPixelsFn = void (*)(uint8_t* destination, const uint8_t* source, int64_t count);

// The plain routines for one pixel size, chosen once per selection.
struct PixelRoutines {
  PutPixelFn put_pixel;
  GetPixelFn get_pixel;
  FillPixelsFn fill_pixels;
  CopyPixelsFn copy_pixels;
};
// Routines for 1, 2 or 4 bytes per pixel; null for any other size.
const PixelRoutines* pixel_routines_for(int32_t bytes_per_pixel);

}  // namespace bp
