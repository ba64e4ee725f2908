// The JPEG reader, through libjpeg-turbo's libjpeg API: baseline and progressive, grey, YCbCr,
// CMYK and YCCK (Adobe's inverted CMYK told by its marker). Rows above the clip are skipped and
// columns beside it cropped by libjpeg; decoding ends with the last row the clip keeps. An EXIF
// orientation turns the picture as it is shown unless the stored order is asked for. Colour
// profiles are not applied.
#pragma once
#include <cstddef>
#include <cstdint>

#include "image/picture_kind.h"

namespace bp {

// A JPEG's first bytes: SOI and the start of a marker.
bool jpeg_matches(const uint8_t* bytes, size_t size);
// The frame header and the EXIF orientation: stored width and height, 8 bits a component.
int32_t jpeg_read_info(PlatformFile* file, PictureInfo* info);
// Colours into 2- and 4-byte targets (alpha as a 24-bit BMP gives it); 1-byte targets are
// refused as a 24-bit BMP is. Returns an error number.
int32_t jpeg_read(PlatformFile* file, PictureTarget& target, const PictureReadOptions& options);
// What a read into a target of `shape` needs, against the memory limit (PictureReader::memory).
int32_t jpeg_read_memory(PlatformFile* file, const PictureShape& shape, const PictureReadOptions& options);

}  // namespace bp
