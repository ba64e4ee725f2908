// Writes an image buffer (or, for a null source, the screen's work page) to a file: a BMP file
// when the text after the path's last '.' is "bmp" in any case, else a raw image file.
#pragma once
#include <cstdint>

#include "app/runtime_string.h"
#include "image/image_buffer.h"

namespace bp {

// Returns and records the error number; releases a temporary path on every way out. `size` is
// the raw payload length; `palette` (6-bit components) is used by a raw save of the screen and
// by 8-bit BMP output.
int32_t picture_save(RtString* path, const ImageBuffer* source, uint32_t size, const uint32_t* palette);

// The same with a name of this platform's file system, used as it stands: no cut to 259
// characters and no separator mapping (a path the user typed). Nothing is released.
int32_t picture_save_native(const char* path, const ImageBuffer* source, uint32_t size, const uint32_t* palette);

}  // namespace bp
