// The window's row converters against SDL's own pixel conversion: a page row of each pixel size,
// converted into each packed surface format the window may be handed, gives exactly the pixels
// SDL_ConvertPixels gives for the same colours as opaque 0xAARRGGBB pixels.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bildpuffer/pixel_format.h"
#include "platform/surface_convert.h"

namespace bp {
namespace {

constexpr int32_t kWidth = 67;  // odd, so that no row ends on a word

uint32_t opaque(uint8_t red, uint8_t green, uint8_t blue) {
  return 0xFF000000u | uint32_t{red} << 16 | uint32_t{green} << 8 | blue;
}

// A page row of `bytes`-byte pixels, and the colours it shows as opaque 0xAARRGGBB words.
struct PageRow {
  std::vector<uint8_t> page;
  std::vector<uint32_t> colours;
  uint32_t palette[256] = {};  // 0x00BBGGRR
};

PageRow page_row(int32_t bytes) {
  PageRow r;
  r.page.resize(size_t{kWidth} * static_cast<size_t>(bytes));
  for (uint32_t i = 0; i < 256; ++i) r.palette[i] = (i * 0x3B1F07u + 0x0A0B0Cu) & 0xFFFFFFu;
  for (int32_t x = 0; x < kWidth; ++x) {
    const auto u = static_cast<uint32_t>(x);
    uint8_t* p = &r.page[static_cast<size_t>(x * bytes)];
    if (bytes == 1) {
      p[0] = static_cast<uint8_t>(u * 37 + 5);
      const uint32_t e = r.palette[p[0]];
      r.colours.push_back(opaque(static_cast<uint8_t>(e), static_cast<uint8_t>(e >> 8), static_cast<uint8_t>(e >> 16)));
    } else if (bytes == 2) {
      const uint32_t pixel = (u * 0x9E37u + 0x1234u) & 0xFFFFu;
      p[0] = static_cast<uint8_t>(pixel);
      p[1] = static_cast<uint8_t>(pixel >> 8);
      const Rgb888 c = rgb565_widen(pixel);
      r.colours.push_back(opaque(c.red, c.green, c.blue));
    } else {
      // Blue, green, red, and an alpha the surface must not take over.
      p[0] = static_cast<uint8_t>(u * 7 + 1);
      p[1] = static_cast<uint8_t>(u * 13 + 128);
      p[2] = static_cast<uint8_t>(255 - u * 3);
      p[3] = static_cast<uint8_t>(u * 29);
      r.colours.push_back(opaque(p[2], p[1], p[0]));
    }
  }
  return r;
}

// A surface pixel of `bytes` bytes as SDL's masks see it.
uint32_t pixel_at(const uint8_t* p, size_t bytes) {
  if (bytes == 4) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
  if (bytes == 2) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  return SDL_BYTEORDER == SDL_LIL_ENDIAN ? uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16
                                         : uint32_t{p[2]} | uint32_t{p[1]} << 8 | uint32_t{p[0]} << 16;
}

TEST(SurfaceConvert, RowsGiveSdlsOwnPixelsInEveryPackedFormat) {
  const Uint32 formats[] = {SDL_PIXELFORMAT_RGB888,   SDL_PIXELFORMAT_BGR888,   SDL_PIXELFORMAT_ARGB8888,
                            SDL_PIXELFORMAT_ABGR8888, SDL_PIXELFORMAT_RGBA8888, SDL_PIXELFORMAT_RGB24,
                            SDL_PIXELFORMAT_BGR24,    SDL_PIXELFORMAT_RGB565,   SDL_PIXELFORMAT_BGR565,
                            SDL_PIXELFORMAT_RGB555,   SDL_PIXELFORMAT_ARGB1555, SDL_PIXELFORMAT_ARGB4444};
  for (int32_t bytes : {1, 2, 4}) {
    PageRow row = page_row(bytes);
    for (Uint32 format : formats) {
      SCOPED_TRACE(testing::Message() << bytes << "-byte page onto " << SDL_GetPixelFormatName(format));
      SDL_PixelFormat* f = SDL_AllocFormat(format);
      ASSERT_NE(f, nullptr) << SDL_GetError();
      const auto out_bytes = static_cast<size_t>(f->BytesPerPixel);
      std::vector<uint8_t> expected(size_t{kWidth} * out_bytes);
      ASSERT_EQ(SDL_ConvertPixels(kWidth, 1, SDL_PIXELFORMAT_ARGB8888, row.colours.data(), kWidth * 4, format,
                                  expected.data(), static_cast<int>(expected.size())),
                0)
          << SDL_GetError();
      SurfaceMap map{};
      const RowConvert convert = surface_convert_choose(bytes, *f, map);
      ASSERT_NE(convert, nullptr);
      surface_palette_pack(map, row.palette);
      // Bits of no channel (the X of XRGB) mean nothing to the display; bytes behind the row stay
      // as they were.
      std::vector<uint8_t> got(expected.size() + 8, 0xA5);
      convert(row.page.data(), got.data(), kWidth, map);
      const uint32_t used = f->Rmask | f->Gmask | f->Bmask | f->Amask;
      for (int32_t x = 0; x < kWidth; ++x) {
        const size_t at = static_cast<size_t>(x) * out_bytes;
        ASSERT_EQ(pixel_at(&got[at], out_bytes) & used, pixel_at(&expected[at], out_bytes) & used) << "pixel " << x;
      }
      EXPECT_EQ(std::vector<uint8_t>(got.end() - 8, got.end()), std::vector<uint8_t>(8, 0xA5));
      SDL_FreeFormat(f);
    }
  }
}

TEST(SurfaceConvert, FormatsWithoutPackedPixelsTakeNoRows) {
  for (Uint32 format : {SDL_PIXELFORMAT_INDEX8, SDL_PIXELFORMAT_RGB332, SDL_PIXELFORMAT_YUY2}) {
    SCOPED_TRACE(SDL_GetPixelFormatName(format));
    SDL_PixelFormat* f = SDL_AllocFormat(format);
    if (!f) continue;  // SDL describes no layout for it: the window never sees one either
    SurfaceMap map{};
    EXPECT_FALSE(surface_format_packed(*f));
    EXPECT_EQ(surface_convert_choose(4, *f, map), nullptr);
    SDL_FreeFormat(f);
  }
}

}  // namespace
}  // namespace bp
