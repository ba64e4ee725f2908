// Image buffers: one 16-byte aligned block holding a header and the pixel rows.
//
// ImageHeader (type 7), 32 bytes, little-endian:
//   +0  u32 type (7)   +4 u32 bytes_per_pixel (1, 2, 4)   +8 u32 width   +12 u32 height
//   +16 u32 pitch (width * bytes_per_pixel rounded up to 16)   +20 12 reserved bytes (0)
// LegacyImageHeader, 4 bytes:
//   +0  u16 format: bits 0-2 bytes per pixel, bits 3-15 width   +2 u16 height
// Rows follow the header directly, top row first.
#pragma once
#include <cstddef>
#include <cstdint>

#include "bildpuffer/pixel_format.h"

namespace bp {

struct ImageHeader {
  uint32_t type;
  uint32_t bytes_per_pixel;
  uint32_t width;
  uint32_t height;
  uint32_t pitch;
  uint8_t reserved[12];
};
static_assert(sizeof(ImageHeader) == 32);

struct LegacyImageHeader {
  uint16_t format;
  uint16_t height;
};
static_assert(sizeof(LegacyImageHeader) == 4);

// A buffer is addressed by its header; its first 32-bit word tells the layout.
using ImageBuffer = void;

constexpr uint32_t IMAGE_TYPE_7 = 7;
constexpr int64_t IMAGE_CAPACITY_UNKNOWN = -1;

// (width * bytes + 15) with the low four bits cleared, in 64 bits so it cannot overflow.
constexpr int64_t image_pitch(int64_t width, int64_t bytes_per_pixel) {
  return (width * bytes_per_pixel + 15) & ~int64_t{15};
}

// A new type-7 buffer filled with the colour, or null: no screen open, width or height below 1,
// a depth whose pixel size is not 1, 2 or 4 bytes, or no memory. Records no error number.
ImageBuffer* image_create(int32_t width, int32_t height, uint32_t colour, int32_t depth, int32_t flags);

// Frees a buffer that image_create made; null and unknown addresses are ignored.
void image_destroy(ImageBuffer* buffer);

// Geometry of a buffer; outputs -1 (pixels null) and ERROR_ILLEGAL_FUNCTION_CALL for a null
// buffer or one whose first word is 0.
void image_info(const ImageBuffer* buffer, int32_t* width, int32_t* height, int32_t* bytes_per_pixel,
                int32_t* pitch, uint8_t** pixels, int32_t* size);

// Bytes from the header's first byte to the end of the memory that the library allocated for it,
// or IMAGE_CAPACITY_UNKNOWN for memory it did not allocate (or that was freed).
int64_t image_capacity(const ImageBuffer* buffer);

// A number unique to this allocation for the life of the process (0 for unknown memory), so a
// later buffer at the same address is never mistaken for a freed one.
uint64_t image_serial(const ImageBuffer* buffer);

// Little-endian field access for headers that come from files.
inline uint32_t image_read_u32(const void* p, size_t offset) {
  const auto* b = static_cast<const uint8_t*>(p) + offset;
  return uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
}
inline uint16_t image_read_u16(const void* p, size_t offset) {
  const auto* b = static_cast<const uint8_t*>(p) + offset;
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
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

}  // namespace bp
