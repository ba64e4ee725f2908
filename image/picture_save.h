// Writes an image buffer (or, for a null source, the screen's work page) to a file: a BMP file
// when the text after the path's last '.' is "bmp" in any case, else a raw image file.
#pragma once
#include <cstdint>

// picture_save itself is declared with picture_load in bildpuffer/picture.h.
#include "bildpuffer/runtime_string.h"
#include "bildpuffer/picture.h"
#include "image/image_buffer.h"

namespace bp {

// picture_save_native for the program: a PNG for a name ending in ".png" in any case
// (image/png_write.h), else what picture_save_native writes.
int32_t picture_save_any_native(const char* path, const ImageBuffer* source, uint32_t size, const uint32_t* palette);

}  // namespace bp
