// What the decode targets check of any input first: decoded from memory and from a file of the
// same bytes, it gives the same result, words, geometry, pixels and palette.
#pragma once
#include <cstring>
#include <filesystem>
#include <span>
#include <string>

#include "bildpuffer/bildpuffer.hpp"
#include "fuzz_support.h"

namespace fuzz {

inline bool same_pixels(const bp::Image& a, const bp::Image& b) {
  const bp::Geometry ga = a.geometry(), gb = b.geometry();
  if (std::memcmp(&ga, &gb, sizeof ga) != 0) return false;
  for (int32_t y = 0; y < ga.height; ++y) {
    auto ra = a.row(y), rb = b.row(y);
    if (ra.size() != rb.size() || std::memcmp(ra.data(), rb.data(), ra.size()) != 0) return false;
  }
  return true;
}

// `bytes` decoded in `format` from memory and from `path`, which holds the same bytes; stops the
// run unless both agree. Returns the file's decode.
inline bp::Decoded decode_agree(std::span<const std::byte> bytes, const std::string& path, bp::PixelFormat format,
                                const bp::DecodeLimits& limits) {
  const bp::Decoded memory = bp::decode(bytes, format, limits);
  bp::Decoded file = bp::decode(std::filesystem::path(path), format, limits);
  if (memory.result.error() != file.result.error() || memory.result.reason() != file.result.reason()) {
    fail("format %d: memory gives %d (%s), the file %d (%s)", static_cast<int>(format), memory.result.error(),
         memory.result.reason().c_str(), file.result.error(), file.result.reason().c_str());
  }
  if (!same_pixels(memory.image, file.image) || memory.palette != file.palette) {
    fail("format %d: memory and file decode to different images", static_cast<int>(format));
  }
  return file;
}

// The pixel formats every decode target decodes in.
constexpr bp::PixelFormat kDecodeFormats[] = {bp::PixelFormat::bgra8888, bp::PixelFormat::rgb565,
                                              bp::PixelFormat::indexed8};

}  // namespace fuzz
