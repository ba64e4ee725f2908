// Decodes any input as a GIF with the library and with stb_image, and stops when both decode it
// but the pixels differ: exact, but for stb_image's background colour, which it copies in its
// table's order (blue first) and which is accepted so. Each may refuse what the other decodes
// (stb_image decodes cut LZW data as far as it goes; the library says it is cut). A buffer
// smaller than the picture must hold the top left of the whole. Pictures over 2^22 pixels are
// not decoded.
#include <cstdint>
#include <cstring>

#include <stb/stb_image.h>

#include "bildpuffer/bildpuffer.hpp"
#include "clip_check.h"
#include "fuzz_support.h"

using namespace bp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6 || (std::memcmp(data, "GIF87a", 6) != 0 && std::memcmp(data, "GIF89a", 6) != 0)) return 0;
  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
  const Decoded ours = decode(bytes, PixelFormat::bgra8888, {int64_t{1} << 22, false});
  if (!ours) return 0;
  int width = 0, height = 0, channels = 0;
  stbi_uc* rgba = stbi_load_from_memory(data, static_cast<int>(size), &width, &height, &channels, 4);
  if (rgba) {
    const Geometry g = ours.image.geometry();
    if (g.width != width || g.height != height) fuzz::fail("the library decodes %d x %d, stb %d x %d", g.width, g.height, width, height);
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = ours.image.row(y).data();
      for (int x = 0; x < width; ++x) {
        const stbi_uc* p = rgba + 4 * (size_t(y) * size_t(width) + size_t(x));
        const uint8_t* q = row + 4 * x;
        const bool same = q[0] == p[2] && q[1] == p[1] && q[2] == p[0] && q[3] == p[3];
        const bool background = data[11] > 0 && q[0] == p[0] && q[1] == p[1] && q[2] == p[2] && q[3] == 255 && p[3] == 255;
        if (!same && !background) fuzz::fail("pixel %d, %d differs from stb_image's", x, y);
      }
    }
    stbi_image_free(rgba);
  }
  const std::string path = fuzz::work_folder().file("input.gif");
  if (!fuzz::write_file(path, data, size)) return 0;
  const Geometry g = ours.image.geometry();
  fuzz::check_clip(path, ours.image, std::max(1, g.width - 1 - (data[size - 1] & 3)), std::max(1, g.height * 2 / 3));
  return 0;
}
