// The BMP reader: validates the headers, delivers the palette, chooses the target and its
// clipping, and reads the pixel rows inside the clip through a row converter into the target.
// Rows outside the clip are never read; the file's length decides what reading them would have.
#pragma once
#include <cstdint>

#include "image/picture_target.h"
#include "platform/file.h"

namespace bp {

// What a BMP file's headers state, once they passed the checks that a load makes of them.
struct BmpGeometry {
  int64_t width = 0, height = 0;  // height made positive: top-down rows are a storage matter
  uint16_t bits = 0;
  uint32_t compression = 0;
};

// Reads and checks the file and info headers from the file's start and nothing behind them; needs
// no screen and writes nothing. Returns an error number.
int32_t bmp_read_geometry(PlatformFile* file, BmpGeometry* geometry);

// Entered with the file open (its first byte was 'B') and the destination resolved; the
// destination becomes the thread's drawing target once its header is settled. `opaque`: a
// 32-bit picture whose header gives no alpha mask is read with alpha 0xFF in 4-byte pixels, not
// with its stored fourth bytes. Returns an error number.
int32_t bmp_read(PlatformFile* file, PictureTarget& target, uint32_t* palette, int32_t header_flag, bool opaque);

}  // namespace bp
