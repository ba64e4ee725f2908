// Reads what a picture file says of its geometry without decoding it; picture_info itself is
// declared in bildpuffer/picture.h. Here: how the picture operations tell the kinds apart.
#pragma once

#include "bildpuffer/picture.h"

namespace bp {

// A file's kind from its first byte alone (-1 for an empty file): 0xFE or 0xFD a raw image file,
// 'B' a BMP.
constexpr PictureKind picture_kind_of(int first_byte) {
  if (first_byte == 0xFE || first_byte == 0xFD) return PictureKind::raw;
  return first_byte == 'B' ? PictureKind::bmp : PictureKind::none;
}

}  // namespace bp
