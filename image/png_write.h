// PNG output through libspng: 1-byte pixels as a palette PNG, 5-6-5 pixels as RGB (each channel
// widened by repeating its top bits, so a load gives the same pixels back), 4-byte pixels as RGB
// where every alpha is 0xFF (what an opaque picture loads with) and RGBA otherwise; grey where
// every pixel is. Written through the file seam, so a save takes the durable road.
#pragma once
#include <cstdint>

#include "image/picture_target.h"
#include "platform/file.h"

namespace bp {

// ERROR_OK when the source can be written; ERROR_ILLEGAL_FUNCTION_CALL as bmp_write_check says.
int32_t png_write_check(const PictureTarget& source, const uint32_t* palette);

// Writes the whole file to an open file. `palette` (6-bit components, 256 entries) replaces the
// source's own for 1-byte pixels. Returns an error number.
int32_t png_write(PlatformFile* file, const PictureTarget& source, const uint32_t* palette);

}  // namespace bp
