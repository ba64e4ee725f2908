// The PNG reader, through libspng: every colour type and bit depth, tRNS, Adam7. Rows are decoded
// one at a time from the file seam and converted into the target; decoding stops after the last
// row the clip keeps. Colour profiles and gamma chunks are not applied.
#pragma once
#include <cstddef>
#include <cstdint>

#include "image/picture_kind.h"

namespace bp {

// The eight bytes every PNG file starts with.
bool png_matches(const uint8_t* bytes, size_t size);
// The IHDR chunk: width, height, bits per stored pixel. Reads nothing behind it.
int32_t png_read_info(PlatformFile* file, PictureInfo* info);
// Palette PNGs go into 1-byte targets as indices with their palette; every PNG into 2- and 4-byte
// targets as colours (alpha 0xFF where the picture has none). Returns an error number.
int32_t png_read(PlatformFile* file, PictureTarget& target, const PictureReadOptions& options);
// What a read into a target of `shape` needs, against the memory limit (PictureReader::memory).
int32_t png_read_memory(PlatformFile* file, const PictureShape& shape, const PictureReadOptions& options);

}  // namespace bp
