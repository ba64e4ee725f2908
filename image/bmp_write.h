// BMP output: an image buffer (or, for a null source, the screen's work page) as an uncompressed
// Windows BMP, 8 bits per pixel with a 256-entry palette for 1-byte pixels, 24 bits otherwise.
#pragma once
#include <cstdint>

#include "image/picture_target.h"
#include "platform/file.h"

namespace bp {

// ERROR_OK when the source can be written; ERROR_ILLEGAL_FUNCTION_CALL when it needs a screen that
// is not open (a null source, a legacy header without a pixel size, 8-bit output without a
// palette array), when its header reaches past the memory the library made for it, or when its
// size cannot be told in a BMP header.
int32_t bmp_write_check(const PictureTarget& source, const uint32_t* palette);

// Writes the whole file to an open file. `palette` (6-bit components, 256 entries) replaces the
// device palette for 8-bit output. Returns an error number.
int32_t bmp_write(PlatformFile* file, const PictureTarget& source, const uint32_t* palette);

}  // namespace bp
