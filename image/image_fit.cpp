/*
 * Settles how many bytes a buffer is known to own, then tests whether the rows an operation
 * reaches end inside them. The source and header checks both turn a header's geometry into a span
 * and leave the verdict to image_fits.
 */
#include "image/image_fit.h"

#include <algorithm>

namespace bp {

namespace {

// What a buffer's present header says it holds, with no 32-bit wrap. A first word of 0 (no
// image) vouches for nothing.
uint64_t present_size(const ImageBuffer* buffer) {
  if (image_read_u32(buffer, 0) == 0) return 0;
  // A legacy header whose own pixel-size bits are 0 gets a pitch of 0, so it vouches for its 4
  // header bytes alone.
  const ImageGeometry g = image_geometry(buffer, legacy_bytes_per_pixel(buffer));
  return uint64_t(g.header_size) + uint64_t(g.height) * uint64_t(g.pitch);
}

}  // namespace

ImageCapacity image_fit_capacity(const ImageBuffer* buffer, int64_t stated, CapacityFallback fallback) {
  int64_t own = image_capacity(buffer);
  // A caller's overstatement cannot reach past the allocation: 5000 stated against 4096 recorded
  // gives 4096.
  if (stated >= 0 && own >= 0) return {true, uint64_t(std::min(stated, own))};
  if (stated >= 0) return {true, uint64_t(stated)};
  if (own >= 0) return {true, uint64_t(own)};
  if (fallback == CapacityFallback::present_header && buffer) return {true, present_size(buffer)};
  return {};
}

bool image_fits(ImageCapacity capacity, const ImageSpan& span, UnknownCapacity unknown) {
  if (!capacity.known) return unknown == UnknownCapacity::fits;
  if (span.start > capacity.bytes) return false;
  // Must come before the subtraction below, where 0 rows would wrap to a huge count.
  if (span.rows == 0 || span.last_row_bytes == 0) return true;
  uint64_t end;
  // Only the last row may stop short of the pitch: start 32, 3 rows, pitch 16 and 10 last bytes
  // end at 74.
  if (__builtin_mul_overflow(span.rows - 1, span.pitch, &end)) return false;
  if (__builtin_add_overflow(end, span.start, &end)) return false;
  if (__builtin_add_overflow(end, span.last_row_bytes, &end)) return false;
  return end <= capacity.bytes;
}

bool source_rows_fit(const ImageBuffer* source, int64_t stated, const SourceGeometry& g, uint64_t last_row_bytes) {
  return image_fits(image_fit_capacity(source, stated, CapacityFallback::unknown),
                    {uint64_t(g.header_size), uint64_t(g.height), uint64_t(g.pitch), last_row_bytes});
}

bool image_header_fits(const void* header, ImageCapacity capacity, int64_t legacy_pixel_size) {
  const ImageGeometry g = image_geometry(header, legacy_pixel_size);
  // Fields of 32 bits at most (legacy ones far less), so the row's bytes cannot overflow.
  if (static_cast<uint64_t>(g.pitch) < static_cast<uint64_t>(g.width) * static_cast<uint64_t>(g.bytes_per_pixel)) {
    return false;
  }
  return image_fits(capacity, image_rows_span(static_cast<uint64_t>(g.header_size), g.height, g.pitch));
}

}  // namespace bp
