// Run-length BMP pixel data (BI_RLE8, BI_RLE4): decoded line by line into palette indices and
// handed to the row converter. Pixels that the data never sets keep what the target held.
#pragma once
#include <cstdint>

#include "image/bmp_header.h"
#include "image/convert_plan.h"
#include "platform/file.h"

namespace bp {

// Where decoded rows go: picture row y (0 = top) below clip_height lands in rows[y], its first
// clip_width pixels only.
struct BmpRowTarget {
  uint8_t* const* rows;
  int32_t clip_width;
  int32_t clip_height;
  int32_t bytes_per_pixel;
  const ConvertPlan* plan;  // for rows of indices, one a byte
};

// Reads run-length data from `offset` on for a bottom-up picture of `height` rows whose width is
// at least the clip width. ERROR_OK at the end-of-bitmap code; ERROR_FILE_IO when the data ends
// first (the pixels decoded until then stay). Runs and deltas that reach past a row or the
// picture are clipped, never wrapped. Codes that can no longer reach the clip are only walked
// through, and runs of end-of-line codes (zero bytes, the holes of a sparse file) passed over
// at once: the work follows what the clip keeps and what the file holds.
int32_t bmp_rle_read(PlatformFile* file, int64_t offset, uint32_t compression, int64_t height,
                     const BmpRowTarget& target);

}  // namespace bp
