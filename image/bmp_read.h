// The BMP reader: validates the headers, delivers the palette, chooses the target and its
// clipping, and reads the pixel rows inside the clip through a row converter into the target.
// Rows outside the clip are never read; the file's length decides what reading them would have.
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
