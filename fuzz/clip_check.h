// What the JPEG and GIF targets check of any input besides their reference: a buffer smaller
// than the picture, loaded through the program's road, holds exactly the top left of the whole
// decode (rows skipped, columns cropped, frames placed and orientations turned alike).
#pragma once
#include <algorithm>
#include <cstring>
#include <string>

#include "bildpuffer/bildpuffer.hpp"
#include "fuzz_support.h"
#include "image/picture_load.h"

namespace fuzz {

inline void check_clip(const std::string& path, const bp::Image& whole, int32_t width, int32_t height) {
  const bp::Geometry g = whole.geometry();
  bp::Image small = bp::Image::create(width, height, bp::PixelFormat::bgra8888);
  if (!small || g.bytes_per_pixel != 4) return;
  if (bp::picture_load_any_native(path.c_str(), small.get(), {nullptr, 1, false}) != bp::ERROR_OK) {
    fail("the whole picture decodes but a %d x %d buffer of it does not", width, height);
  }
  const int32_t kept_width = std::min(width, g.width), kept_height = std::min(height, g.height);
  for (int32_t y = 0; y < kept_height; ++y) {
    if (std::memcmp(small.row(y).data(), whole.row(y).data(), static_cast<size_t>(kept_width) * 4) != 0) {
      fail("row %d of a %d x %d buffer differs from the whole decode", y, width, height);
    }
  }
}

}  // namespace fuzz
