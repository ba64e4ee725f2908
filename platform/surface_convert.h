// How the window turns rows of the visible page into pixels of an SDL surface: one row converter
// per surface, chosen from the page's pixel size and the surface's packing, and the device
// palette packed for that surface (platform/surface_convert.cpp).
#pragma once
#include <SDL.h>

#include <cstdint>

namespace bp {

// The surface's packing and the device palette already packed for it (for pages of 8 bits or
// less).
struct SurfaceMap {
  uint32_t r_loss, r_shift, g_loss, g_shift, b_loss, b_shift, a_mask;
  uint32_t palette[256];
  uint32_t pack(uint32_t r, uint32_t g, uint32_t b) const {
    return ((r >> r_loss) << r_shift) | ((g >> g_loss) << g_shift) | ((b >> b_loss) << b_shift) | a_mask;
  }
};

// Converts one row of `width` page pixels into one surface row.
using RowConvert = void (*)(const uint8_t* source, uint8_t* destination, int32_t width, const SurfaceMap& map);

// Whether rows can be converted straight into a surface of `format`: a packed format of 2 to 4
// bytes (no palette, no YUV).
bool surface_format_packed(const SDL_PixelFormat& format);

// The converter from page pixels of `page_bytes` bytes (1: a palette index, 2: 5-6-5, else
// 0xAARRGGBB) into pixels of `format`, and `map`'s packing set for `format`; null where `format`
// is not packed. The map's palette is left for surface_palette_pack.
RowConvert surface_convert_choose(int32_t page_bytes, const SDL_PixelFormat& format, SurfaceMap& map);

// Packs the 256 entries of `palette` (0x00BBGGRR) into `map.palette`, for index pages.
void surface_palette_pack(SurfaceMap& map, const uint32_t* palette);

}  // namespace bp
