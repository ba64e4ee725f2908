// Decodes PNG inputs (with every chunk's CRC made right, since stb_image checks none) with our
// reader into blue, green, red, alpha pixels and with stb_image into RGBA, and stops when both
// decode and a single channel differs: libspng and stb_image keep 16-bit channels' top 8 bits
// and apply tRNS alike, and neither applies gamma or colour profiles. Where one refuses a file the
// other reads (libspng is stricter about chunk order and ancillary chunks, stb_image about zlib
// trailers) nothing is compared, nor where a grey or RGB tRNS key is out of its bit depth's range
// or a chunk before IEND is cut short. Pictures over 2^22 pixels are not compared.
#include <stb/stb_image.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "bildpuffer/bildpuffer.hpp"
#include "fuzz_support.h"
#include "png_chunks.h"

using namespace bp;

namespace {

struct StbDeleter {
  void operator()(stbi_uc* p) const { stbi_image_free(p); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fuzz::is_png(data, size) || size > INT32_MAX) return 0;
  const std::vector<uint8_t> png = fuzz::png_with_crcs(data, size);
  if (fuzz::png_key_out_of_range(png)) return 0;
  const Decoded ours = decode(std::span(reinterpret_cast<const std::byte*>(png.data()), png.size()),
                              PixelFormat::bgra8888, DecodeLimits{int64_t{1} << 22});
  if (!ours || fuzz::png_chunk_cut(png)) return 0;
  int width = 0, height = 0, channels = 0;
  std::unique_ptr<stbi_uc, StbDeleter> theirs(
      stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width, &height, &channels, 4));
  if (!theirs) return 0;
  const Geometry g = ours.image.geometry();
  if (g.width != width || g.height != height) {
    fuzz::fail("ours %d x %d, stb_image %d x %d", g.width, g.height, width, height);
  }
  for (int32_t y = 0; y < height; ++y) {
    auto row = ours.image.row(y);
    const stbi_uc* rgba = theirs.get() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
    for (size_t x = 0; x < static_cast<size_t>(width); ++x) {
      const auto* p = reinterpret_cast<const uint8_t*>(row.data()) + 4 * x;
      const uint8_t* q = rgba + 4 * x;
      if (p[0] != q[2] || p[1] != q[1] || p[2] != q[0] || p[3] != q[3]) {
        fuzz::fail("pixel (%zu, %d): ours %02x%02x%02x alpha %02x, stb_image %02x%02x%02x alpha %02x", x, y, p[2],
                   p[1], p[0], p[3], q[0], q[1], q[2], q[3]);
      }
    }
  }
  return 0;
}
