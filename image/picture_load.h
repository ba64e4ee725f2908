// Reads a picture file into an image buffer or, for a null destination, into the screen's work
// page: picture_load a BMP or a raw image file of this system's own format, the entries here
// every kind of the reader table (picture_kind.h).
#pragma once
#include <cstdint>

// picture_load itself is declared with picture_save in bildpuffer/picture.h.
#include "bildpuffer/runtime_string.h"
#include "bildpuffer/picture.h"
#include "image/image_buffer.h"
#include "image/picture_kind.h"

namespace bp {

// image_create (default fill) and picture_load_any_native in one, for a buffer per picture: each
// pixel is written once, the picture's where it reaches and the default colour everywhere else
// (after a failed load: where no whole row of it arrived), so no byte of an earlier buffer's
// memory shows. Null when the buffer cannot be made (no screen, a size or depth image_create
// refuses, no memory); else `*result` is the load's error number.
ImageBuffer* picture_load_new(const char* path, int32_t width, int32_t height, int32_t depth, int32_t* result,
                              const PictureReadOptions& options = {});

// picture_load_native for the program: a file of any kind of the table (BMP, raw, PNG, JPEG, GIF), read
// into the destination as picture_load reads its own kinds.
int32_t picture_load_any_native(const char* path, ImageBuffer* destination, const PictureReadOptions& options);

}  // namespace bp
