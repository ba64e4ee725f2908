// Reads a picture file (a BMP, or a raw image file of this system's own format) into an image
// buffer or, for a null destination, into the screen's work page.
#pragma once
#include <cstdint>

#include "app/runtime_string.h"
#include "image/image_buffer.h"

namespace bp {

// Returns and records the error number; releases a temporary path on every way out.
// `palette`, when given, receives the file's palette (6-bit components) instead of the screen's
// device palette. `header_flag` decides which header a destination without a usable one gets
// (1: ImageHeader, 0: LegacyImageHeader). `destination_size` states how many bytes the caller's
// memory holds from its first byte; buffers made by image_create know their own size.
int32_t picture_load(RtString* path, ImageBuffer* destination, uint32_t* palette, int32_t header_flag,
                     int64_t destination_size = IMAGE_CAPACITY_UNKNOWN);

// The same with a name of this platform's file system, used as it stands: no cut to 259
// characters and no separator mapping (a path the user typed). Nothing is released.
int32_t picture_load_native(const char* path, ImageBuffer* destination, uint32_t* palette, int32_t header_flag,
                            int64_t destination_size = IMAGE_CAPACITY_UNKNOWN);

}  // namespace bp
