// The GIF reader, through giflib: the first frame of the file, with its transparent index, plain
// or interlaced. The picture is the file's logical screen; the frame's lines are decoded one at
// a time into the target and decoding ends once the clip's rows are all there.
#pragma once
#include <cstddef>
#include <cstdint>

#include "image/picture_kind.h"

namespace bp {

// "GIF87a" or "GIF89a".
bool gif_matches(const uint8_t* bytes, size_t size);
// The logical screen's width and height; bits per pixel of the global colour table (8 without).
int32_t gif_read_info(PlatformFile* file, PictureInfo* info);
// Indices with the frame's colour table into 1-byte targets; colours into 2- and 4-byte targets,
// where the transparent index and indices past the table give 0 (alpha 0 too); pixels outside
// the frame take the global table's background colour, opaque, for a background index above 0,
// and 0 otherwise, as stb_image gives a first frame. Returns an error number.
int32_t gif_read(PlatformFile* file, PictureTarget& target, const PictureReadOptions& options);
// What a read into a target of `shape` needs, against the memory limit (PictureReader::memory).
int32_t gif_read_memory(PlatformFile* file, const PictureShape& shape, const PictureReadOptions& options);

}  // namespace bp
