// Decodes any input as a JPEG with the library (stored order) and with libjpeg-turbo's own full
// decode (its defaults, BGRA; CMYK through the product of ink and black, Adobe's inverted), and
// stops when the library decodes a picture that libjpeg refuses or gives other pixels: the
// pipeline must add nothing. The library may refuse more (its scan and memory limits, cut data);
// a buffer smaller than the picture must hold the top left of the turned whole. Pictures over
// 2^22 pixels are not decoded.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "bildpuffer/bildpuffer.hpp"
#include "clip_check.h"
#include "fuzz_support.h"
#include "jpeg_reference.h"

using namespace bp;

namespace {

constexpr int64_t kMaxPixels = int64_t{1} << 22;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF) return 0;
  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
  const Decoded ours = decode(bytes, PixelFormat::bgra8888, {kMaxPixels, true});
  if (!ours) return 0;
  fuzz::JpegPixels theirs;
  if (!fuzz::jpeg_reference(data, size, kMaxPixels, theirs)) fuzz::fail("libjpeg refuses a picture the library decodes");
  const uint32_t width = theirs.width, height = theirs.height;
  const Geometry g = ours.image.geometry();
  if (uint32_t(g.width) != width || uint32_t(g.height) != height) {
    fuzz::fail("the library decodes %d x %d, libjpeg %u x %u", g.width, g.height, width, height);
  }
  for (int32_t y = 0; y < g.height; ++y) {
    if (std::memcmp(ours.image.row(y).data(), &theirs.argb[size_t(y) * width], size_t{width} * 4) != 0) {
      fuzz::fail("row %d differs from libjpeg's", y);
    }
  }
  const std::string path = fuzz::work_folder().file("input.jpg");
  if (!fuzz::write_file(path, data, size)) return 0;
  const Decoded turned = decode(std::filesystem::path(path), PixelFormat::bgra8888, {kMaxPixels, false});
  if (!turned) fuzz::fail("the stored order decodes but the turned picture does not: %s", turned.result.reason().c_str());
  const Geometry t = turned.image.geometry();
  fuzz::check_clip(path, turned.image, std::max(1, t.width * 2 / 3 + (data[size - 1] & 7)), std::max(1, t.height / 2));
  return 0;
}
