// Reads a picture file (a BMP, or a raw image file of this system's own format) into an image
// buffer or, for a null destination, into the screen's work page.
#pragma once
#include <cstdint>

// picture_load itself is declared with picture_save in bildpuffer/picture.h.
#include "app/runtime_string.h"
#include "bildpuffer/picture.h"
#include "image/image_buffer.h"
#include "image/picture_kind.h"

namespace bp {

// picture_load_native for the program: a file of any kind of the table (BMP, raw, PNG), read
// into the destination as picture_load reads its own kinds.
int32_t picture_load_any_native(const char* path, ImageBuffer* destination, const PictureReadOptions& options);

}  // namespace bp
