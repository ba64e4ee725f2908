// Whether the rows an operation reaches lie inside the memory a buffer is known to own. Headers
// may come from files and claim anything, so every reader, writer and blit asks here before it
// touches rows it did not lay out itself.
#pragma once
#include <cstdint>

#include "image/image_buffer.h"

namespace bp {

// Bytes a buffer owns from its header's first byte, as far as anyone knows.
struct ImageCapacity {
  bool known = false;
  uint64_t bytes = 0;
};

// What a buffer's capacity is when neither its caller nor the library knows it.
enum class CapacityFallback {
  unknown,         // nothing
  present_header,  // what its present header describes: all that memory of unstated size vouches for
};

// The smaller of the caller's statement (negative: none) and the library's own record of the
// buffer; the fallback where neither is known.
ImageCapacity image_fit_capacity(const ImageBuffer* buffer, int64_t stated, CapacityFallback fallback);

// The part of a buffer an operation reaches: `rows` rows `pitch` bytes apart, the first starting
// `start` bytes in, the last of them `last_row_bytes` long. No rows reach only `start`.
struct ImageSpan {
  uint64_t start = 0, rows = 0, pitch = 0, last_row_bytes = 0;
};

// `rows` whole rows of `pitch` bytes behind a header of `header` bytes; rows and pitch are a
// geometry's (ImageGeometry), never negative.
constexpr ImageSpan image_rows_span(uint64_t header, int64_t rows, int64_t pitch) {
  return {header, static_cast<uint64_t>(rows), static_cast<uint64_t>(pitch), static_cast<uint64_t>(pitch)};
}

// What a span in a buffer of unknown capacity gets: taken at its word, or refused.
enum class UnknownCapacity { fits, refused };

bool image_fits(ImageCapacity capacity, const ImageSpan& span, UnknownCapacity unknown = UnknownCapacity::fits);

// Whether a source's rows, the last read `last_row_bytes` long, lie inside what its buffer is
// known to own (`stated` as for image_fit_capacity); memory of unknown size is taken at its word.
bool source_rows_fit(const ImageBuffer* source, int64_t stated, const SourceGeometry& g, uint64_t last_row_bytes);

// Whether a header describes rows no shorter than their pixels that all lie inside `capacity`
// (a legacy header's rows taken at `legacy_pixel_size` bytes a pixel): what a buffer's present
// header must hold before a reader writes its rows, and a raw payload's before it takes its place.
bool image_header_fits(const void* header, ImageCapacity capacity, int64_t legacy_pixel_size);

}  // namespace bp
