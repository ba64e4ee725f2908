// Image buffers: the layouts and operations callers use are in bildpuffer/image_buffer.h; here
// the library's own record of what it allocated, and field access for headers from files.
#pragma once
#include <cstddef>
#include <cstdint>

#include "bildpuffer/image_buffer.h"
#include "image/byte_order.h"

namespace bp {

// Where the rows of a library-made type-7 buffer start in its allocated block: behind the
// block's 16-byte prefix and the 32-byte header. Screen pages start their rows at the same
// place, so that copies between buffers and pages meet the same alignment on both sides.
constexpr size_t kImageRowsInBlock = 16 + sizeof(ImageHeader);

// Bytes from the header's first byte to the end of the memory that the library allocated for it,
// or IMAGE_CAPACITY_UNKNOWN for memory it did not allocate (or that was freed).
int64_t image_capacity(const ImageBuffer* buffer);

// A number unique to this allocation for the life of the process (0 for unknown memory), so a
// later buffer at the same address is never mistaken for a freed one.
uint64_t image_serial(const ImageBuffer* buffer);

// image_create's checks and its buffer for a screen of `screen_bytes` bytes per pixel (0: no
// screen, refused), not filled yet; the fill colour in `*fill`, the slots to fill in `*pixels`.
// Null when refused.
uint8_t* image_make_for_screen(int32_t width, int32_t height, uint32_t colour, int32_t depth, int32_t flags,
                               int32_t screen_bytes, uint32_t* fill, int64_t* pixels);

// image_create with the default fill (flags negative) and image_create_format, but with the
// pixels left unset (they may hold a freed buffer's bytes) and the default colour in `*fill`:
// for a load that fills every pixel the picture does not reach (PictureTarget::fill_pending)
// before anyone sees the buffer. image_create_unfilled makes the buffer the thread's drawing
// target as image_create does.
ImageBuffer* image_create_unfilled(int32_t width, int32_t height, int32_t depth, uint32_t* fill);
ImageBuffer* image_create_format_unfilled(int32_t width, int32_t height, PixelFormat format, uint32_t* fill);

// The pixel sizes there are pixel formats for: 1 (indexed), 2 (565) and 4 bytes (32-bit).
constexpr bool pixel_size_usable(int64_t bytes) { return bytes == 1 || bytes == 2 || bytes == 4; }

// Field access for headers that come from files: every field is little-endian.
inline uint32_t image_read_u32(const void* p, size_t offset) { return load_le32(p, offset); }
inline uint16_t image_read_u16(const void* p, size_t offset) { return load_le16(p, offset); }
inline bool image_is_type7(const void* buffer) { return image_read_u32(buffer, 0) == IMAGE_TYPE_7; }
inline uint32_t legacy_bytes_per_pixel(const void* buffer) { return static_cast<const uint8_t*>(buffer)[0] & 7u; }
inline uint32_t legacy_width(const void* buffer) {
  const auto* b = static_cast<const uint8_t*>(buffer);
  return uint32_t{b[1]} * 32u + (uint32_t{b[0]} >> 3);
}
inline uint32_t legacy_height(const void* buffer) { return image_read_u16(buffer, 2); }

// What a buffer's header says, in 64 bits (headers may come from files and hold anything).
struct ImageGeometry {
  int64_t header_size;  // 32 (type 7) or 4 (legacy); the pixels start there
  int64_t bytes_per_pixel, width, height, pitch;
};
// A type-7 header gives all its fields. A legacy header gives width and height; its pixel size is
// the caller's choice (its own bits, or the screen's or target's where those decide), and its
// rows are that many bytes a pixel long with no rounding.
inline ImageGeometry image_geometry(const void* buffer, int64_t legacy_pixel_size) {
  if (image_is_type7(buffer)) {
    return {32, image_read_u32(buffer, 4), image_read_u32(buffer, 8), image_read_u32(buffer, 12),
            image_read_u32(buffer, 16)};
  }
  int64_t width = legacy_width(buffer);
  return {4, legacy_pixel_size, width, legacy_height(buffer), width * legacy_pixel_size};
}

// Where a source's pixels are and how they are laid out, read from its header.
struct SourceGeometry {
  const uint8_t* first_row = nullptr;
  int64_t header_size = 0, bytes_per_pixel = 0, width = 0, height = 0, pitch = 0;
};
// A legacy header without a pixel size of its own takes `fallback_pixel_size` (the screen's or
// the target's). `*out` is filled either way; false when nothing tells the pixel size.
inline bool source_geometry(const ImageBuffer* source, int64_t fallback_pixel_size, SourceGeometry* out) {
  const int64_t legacy = legacy_bytes_per_pixel(source);
  const ImageGeometry g = image_geometry(source, legacy ? legacy : fallback_pixel_size);
  *out = {static_cast<const uint8_t*>(source) + g.header_size, g.header_size,
          g.bytes_per_pixel, g.width, g.height, g.pitch};
  return image_is_type7(source) || legacy || fallback_pixel_size;
}

}  // namespace bp
