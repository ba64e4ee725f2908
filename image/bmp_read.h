// The BMP reader: validates the headers, delivers the palette, chooses the target and its
// clipping, and reads every pixel row through a row converter into the target.
#pragma once
#include <cstdint>

#include "image/picture_target.h"
#include "platform/file.h"

namespace bp {

// Entered with the file open (its first byte was 'B') and the destination resolved; the
// destination becomes the thread's drawing target once its header is settled. Returns an error
// number.
int32_t bmp_read(PlatformFile* file, PictureTarget& target, uint32_t* palette, int32_t header_flag);

}  // namespace bp
