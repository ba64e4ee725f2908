// How much of a picture a load writes and in which pixel size: the destination's own header
// (type 7 or legacy) or a new one sized by the picture, each held to the memory the buffer owns,
// or the screen's work page. Every reader asks here before it writes rows.
#pragma once
#include <cstdint>

#include "image/picture_target.h"

namespace bp {

// The picture's size as its file states it (positive).
struct PictureSize {
  int64_t width = 0, height = 0;
};

// Clip and pixel size of the rows a load writes.
struct PictureShape {
  int64_t clip_width = 0, clip_height = 0;
  int32_t bytes_per_pixel = 0;
};

// ERROR_OK and the shape, or ERROR_ILLEGAL_FUNCTION_CALL for a destination whose header or size
// cannot take the picture. A destination without a usable header gets one here (`header_flag` 1:
// ImageHeader, 0: LegacyImageHeader) in the screen's pixel size.
int32_t picture_shape_choose(const PictureTarget& target, int32_t header_flag, const PictureSize& h, PictureShape* out);

}  // namespace bp
