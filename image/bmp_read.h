// The BMP reader: validates the headers, delivers the palette, chooses the target and its
// clipping, and reads every pixel row through a row converter into the target.
#pragma once
#include <cstdint>

#include "image/image_buffer.h"
#include "platform/file.h"

namespace bp {

// Entered with the file open (its first byte was 'B'). `destination_size` as for picture_load.
// Returns an error number.
int32_t bmp_read(PlatformFile* file, ImageBuffer* destination, int64_t destination_size, uint32_t* palette,
                 int32_t header_flag);

}  // namespace bp
