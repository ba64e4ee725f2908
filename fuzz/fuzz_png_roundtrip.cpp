// Saves images as PNG and decodes the files back, stopping unless every pixel (and for indexed8
// every used palette entry) comes back exactly. The images are the input decoded in each pixel
// format when it is a picture, and one made of the input's bytes: byte 0 the format (and for
// 4-byte pixels whether alpha is 0xFF everywhere and whether every pixel is grey, which choose
// the PNG's colour type), bytes 1 and 2 the width and height less one, the rest the pixels and
// palette, repeated as far as needed.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "bildpuffer/bildpuffer.hpp"
#include "fuzz_support.h"

using namespace bp;

namespace {

constexpr DecodeLimits kLimits{int64_t{1} << 20};

void round_trip(const Image& image, const Palette& palette, PixelFormat format, const char* what) {
  const std::string path = fuzz::work_folder().file("roundtrip.png");
  const Result saved = format == PixelFormat::indexed8 ? save(image, path, palette) : save(image, path);
  if (!saved) fuzz::fail("%s, format %d: the save fails: %s", what, static_cast<int>(format), saved.message().c_str());
  const Decoded back = decode(std::filesystem::path(path), format, kLimits);
  if (!back) fuzz::fail("%s, format %d: the saved PNG does not decode: %s", what, static_cast<int>(format),
                        back.result.message().c_str());
  const Geometry a = image.geometry(), b = back.image.geometry();
  if (a.width != b.width || a.height != b.height || a.bytes_per_pixel != b.bytes_per_pixel) {
    fuzz::fail("%s, format %d: %d x %d saved, %d x %d back", what, static_cast<int>(format), a.width, a.height,
               b.width, b.height);
  }
  int used = 0;
  for (int32_t y = 0; y < a.height; ++y) {
    auto ra = image.row(y), rb = back.image.row(y);
    if (std::memcmp(ra.data(), rb.data(), ra.size()) != 0) {
      fuzz::fail("%s, format %d: row %d differs after a PNG round trip", what, static_cast<int>(format), y);
    }
    if (format == PixelFormat::indexed8) {
      for (uint8_t i : ra) used = std::max(used, i + 1);
    }
  }
  for (int i = 0; i < used; ++i) {
    if ((palette[static_cast<size_t>(i)] & 0xFFFFFF) != back.palette[static_cast<size_t>(i)]) {
      fuzz::fail("%s: palette entry %d differs after a PNG round trip", what, i);
    }
  }
}

void from_bytes(const uint8_t* data, size_t size) {
  if (size < 4) return;
  const PixelFormat formats[3] = {PixelFormat::bgra8888, PixelFormat::rgb565, PixelFormat::indexed8};
  const PixelFormat format = formats[data[0] % 3];
  const bool opaque = data[0] & 8, grey = data[0] & 16;
  Image image = Image::create(data[1] + 1, data[2] + 1, format);
  if (!image) return;
  const uint8_t* fill = data + 3;
  const size_t fill_size = size - 3;
  size_t at = 0;
  Palette palette{};
  for (uint32_t& entry : palette) {
    for (int c = 0; c < 3; ++c, ++at) entry |= uint32_t{fill[at % fill_size]} << (8 * c);
  }
  const Geometry g = image.geometry();
  for (int32_t y = 0; y < g.height; ++y) {
    auto row = image.row(y);
    for (uint8_t& p : row) p = fill[at++ % fill_size];
    if (format == PixelFormat::bgra8888 && (opaque || grey)) {
      for (size_t x = 0; x + 4 <= row.size(); x += 4) {
        if (opaque) row[x + 3] = 0xFF;
        if (grey) row[x + 1] = row[x + 2] = row[x];
      }
    }
  }
  round_trip(image, palette, format, "made of the input");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)fuzz::work_folder();
  from_bytes(data, size);
  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
  for (PixelFormat format : {PixelFormat::bgra8888, PixelFormat::rgb565, PixelFormat::indexed8}) {
    const Decoded d = decode(bytes, format, kLimits);
    if (d) round_trip(d.image, d.palette, format, "the input decoded");
  }
  return 0;
}
