#include "platform/surface_convert.h"

#include <cstring>

#include "bildpuffer/pixel_format.h"

namespace bp {

namespace {

template <int kBytes>
inline void store(uint8_t* d, uint32_t v) {
  if constexpr (kBytes == 4) {
    std::memcpy(d, &v, 4);
  } else if constexpr (kBytes == 2) {
    uint16_t h = static_cast<uint16_t>(v);
    std::memcpy(d, &h, 2);
  } else {  // 3 bytes: SDL keeps packed 24-bit pixels in the machine's byte order
#if SDL_BYTEORDER == SDL_LIL_ENDIAN
    d[0] = static_cast<uint8_t>(v);
    d[1] = static_cast<uint8_t>(v >> 8);
    d[2] = static_cast<uint8_t>(v >> 16);
#else
    d[0] = static_cast<uint8_t>(v >> 16);
    d[1] = static_cast<uint8_t>(v >> 8);
    d[2] = static_cast<uint8_t>(v);
#endif
  }
}

// Pages of 8 bits or less: one byte per pixel, a palette index.
template <int kBytes>
void row_from_index(const uint8_t* s, uint8_t* d, int32_t width, const SurfaceMap& map) {
  for (int32_t x = 0; x < width; ++x) store<kBytes>(d + x * kBytes, map.palette[s[x]]);
}

// 16-bit pages: 5-6-5, red in the top bits, stored little-endian.
template <int kBytes>
void row_from_565(const uint8_t* s, uint8_t* d, int32_t width, const SurfaceMap& map) {
  for (int32_t x = 0; x < width; ++x) {
    const Rgb888 c = rgb565_widen(s[2 * x] | (uint32_t{s[2 * x + 1]} << 8));
    store<kBytes>(d + x * kBytes, map.pack(c.red, c.green, c.blue));
  }
}

// 32-bit pages: 0xAARRGGBB, in memory blue, green, red, alpha.
template <int kBytes>
void row_from_8888(const uint8_t* s, uint8_t* d, int32_t width, const SurfaceMap& map) {
  for (int32_t x = 0; x < width; ++x) {
    const uint8_t* p = s + 4 * x;
    store<kBytes>(d + x * kBytes, map.pack(p[2], p[1], p[0]));
  }
}

// The page's bytes are already the surface's pixels (32-bit page on an XRGB8888 surface, or
// a 16-bit page on an RGB565 surface, on a little-endian machine).
template <int kBytes>
void row_copy(const uint8_t* s, uint8_t* d, int32_t width, const SurfaceMap&) {
  std::memcpy(d, s, static_cast<size_t>(width) * kBytes);
}

const RowConvert kFromIndex[5] = {nullptr, nullptr, row_from_index<2>, row_from_index<3>, row_from_index<4>};
const RowConvert kFrom565[5] = {nullptr, nullptr, row_from_565<2>, row_from_565<3>, row_from_565<4>};
const RowConvert kFrom8888[5] = {nullptr, nullptr, row_from_8888<2>, row_from_8888<3>, row_from_8888<4>};

bool little_endian() { return SDL_BYTEORDER == SDL_LIL_ENDIAN; }

}  // namespace

bool surface_format_packed(const SDL_PixelFormat& format) {
  return !SDL_ISPIXELFORMAT_INDEXED(format.format) && !SDL_ISPIXELFORMAT_FOURCC(format.format) &&
         format.BytesPerPixel >= 2 && format.BytesPerPixel <= 4;
}

RowConvert surface_convert_choose(int32_t page_bytes, const SDL_PixelFormat& format, SurfaceMap& map) {
  if (!surface_format_packed(format)) return nullptr;
  const SDL_PixelFormat* t = &format;
  map.r_loss = t->Rloss;
  map.r_shift = t->Rshift;
  map.g_loss = t->Gloss;
  map.g_shift = t->Gshift;
  map.b_loss = t->Bloss;
  map.b_shift = t->Bshift;
  map.a_mask = t->Amask;
  int bytes = t->BytesPerPixel;
  switch (page_bytes) {
    case 1:
      return kFromIndex[bytes];
    case 2:
      return little_endian() && bytes == 2 && t->Rmask == 0xF800 && t->Gmask == 0x07E0 && t->Bmask == 0x001F
                 ? row_copy<2>
                 : kFrom565[bytes];
    default:
      return little_endian() && bytes == 4 && t->Rmask == 0xFF0000 && t->Gmask == 0xFF00 && t->Bmask == 0xFF &&
                     t->Amask == 0
                 ? row_copy<4>
                 : kFrom8888[bytes];
  }
}

void surface_palette_pack(SurfaceMap& map, const uint32_t* palette) {
  for (int i = 0; i < 256; ++i) {
    uint32_t p = palette[i];
    map.palette[i] = map.pack(p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF);
  }
}

}  // namespace bp
