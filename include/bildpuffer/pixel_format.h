// The pixel formats of image buffers and screen pages, shared by every layer down to the window.
#pragma once
#include <cstdint>

namespace bp {

// Pixel formats by bytes per pixel: 1 a palette index, 2 a 5-6-5 value (red in bits 11-15, green
// in 5-10, blue in 0-4), 4 0xAARRGGBB (in memory blue, green, red, alpha).
// The formats by name, valued by their bytes per pixel.
enum class PixelFormat : int32_t { indexed8 = 1, rgb565 = 2, bgra8888 = 4 };

struct Rgb888 {
  uint8_t red, green, blue;
};
// A 5-6-5 pixel's channels widened to 8 bits by repeating their top bits below them, so 0x1F and
// 0x3F become 0xFF.
inline Rgb888 rgb565_widen(uint32_t pixel) {
  uint32_t red = (pixel >> 11) & 0x1F, green = (pixel >> 5) & 0x3F, blue = pixel & 0x1F;
  return {static_cast<uint8_t>((red << 3) | (red >> 2)), static_cast<uint8_t>((green << 2) | (green >> 4)),
          static_cast<uint8_t>((blue << 3) | (blue >> 2))};
}

}  // namespace bp
