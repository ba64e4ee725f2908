// Decodes arbitrary bytes without a screen, from memory and from a file of the same bytes, in
// each pixel format, and stops unless both give the same result, words, geometry, pixels and
// palette. Pictures of more than 2^22 pixels are refused by the limit, which keeps every
// allocation far below the fuzzer's.
#include <cstdint>
#include <cstring>
#include <string>

#include "bildpuffer/bildpuffer.hpp"
#include "fuzz_support.h"

using namespace bp;

namespace {

constexpr DecodeLimits kLimits{int64_t{1} << 22};

bool same_pixels(const Image& a, const Image& b) {
  const Geometry ga = a.geometry(), gb = b.geometry();
  if (std::memcmp(&ga, &gb, sizeof ga) != 0) return false;
  for (int32_t y = 0; y < ga.height; ++y) {
    auto ra = a.row(y), rb = b.row(y);
    if (ra.size() != rb.size() || std::memcmp(ra.data(), rb.data(), ra.size()) != 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input = fuzz::work_folder().file("input");
  if (!fuzz::write_file(input, data, size)) return 0;
  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
  for (PixelFormat format : {PixelFormat::bgra8888, PixelFormat::rgb565, PixelFormat::indexed8}) {
    const Decoded memory = decode(bytes, format, kLimits);
    const Decoded file = decode(std::filesystem::path(input), format, kLimits);
    if (memory.result.error() != file.result.error() || memory.result.reason() != file.result.reason()) {
      fuzz::fail("format %d: memory gives %d (%s), the file %d (%s)", static_cast<int>(format),
                 memory.result.error(), memory.result.reason().c_str(), file.result.error(),
                 file.result.reason().c_str());
    }
    if (!same_pixels(memory.image, file.image) || memory.palette != file.palette) {
      fuzz::fail("format %d: memory and file decode to different images", static_cast<int>(format));
    }
  }
  return 0;
}
