// Image buffers: one 16-byte aligned block holding a header and the pixel rows.
//
// ImageHeader (type 7), 32 bytes, little-endian:
//   +0  u32 type (7)   +4 u32 bytes_per_pixel (1, 2, 4)   +8 u32 width   +12 u32 height
//   +16 u32 pitch (width * bytes_per_pixel rounded up to 16)   +20 12 reserved bytes (0)
// LegacyImageHeader, 4 bytes:
//   +0  u16 format: bits 0-2 bytes per pixel, bits 3-15 width   +2 u16 height
// Rows follow the header directly, top row first; pixels as in bildpuffer/pixel_format.h.
//
// Ownership: a buffer from image_create belongs to its caller, who frees it with image_destroy
// (or leaves it to the end of the process). Operations that take a buffer only use it for the
// call and keep no reference to it; pointers into it that image_info hands out live as long as
// the buffer. Threads: bildpuffer/screen.h.
#pragma once
#include <cstdint>

#include "bildpuffer/export.h"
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
// A caller's statement of a buffer's size that says "not stated".
constexpr int64_t IMAGE_CAPACITY_UNKNOWN = -1;

// (width * bytes + 15) with the low four bits cleared, in 64 bits so it cannot overflow.
constexpr int64_t image_pitch(int64_t width, int64_t bytes_per_pixel) {
  return (width * bytes_per_pixel + 15) & ~int64_t{15};
}

// A new type-7 buffer filled with the colour (flags negative: the default fill of the pixel size,
// magenta for 2 and 4 bytes), or null: no screen open, width or height below 1, a depth whose
// pixel size is not 1, 2 or 4 bytes (depth 0 or less: the screen's), or no memory. Records no
// error number. The new buffer becomes the calling thread's drawing target.
BILDPUFFER_API ImageBuffer* image_create(int32_t width, int32_t height, uint32_t colour, int32_t depth, int32_t flags);

// A new type-7 buffer in `format` filled with its default colour (magenta, index 0 for indexed8),
// or null: width or height below 1, a size whose whole buffer passes 2^31 bytes, or no memory.
// Needs no screen and changes no drawing target. Safe from any thread. Records no error number.
BILDPUFFER_API ImageBuffer* image_create_format(int32_t width, int32_t height, PixelFormat format);

// Frees a buffer that image_create or image_create_format made; null and addresses it did not make are ignored. The
// calling thread forgets a selection of the buffer, so it is never drawn into again. Records no
// error number.
BILDPUFFER_API void image_destroy(ImageBuffer* buffer);

// Geometry of a buffer: width, height, bytes per pixel, pitch, the first pixel row and the whole
// size (header and rows). Every output must be given. A null buffer, or one whose first word is
// 0, gives -1 everywhere (pixels null) and ERROR_ILLEGAL_FUNCTION_CALL; otherwise ERROR_OK. The
// pixels point into the buffer, writable only where the buffer is.
BILDPUFFER_API void image_info(ImageBuffer* buffer, int32_t* width, int32_t* height, int32_t* bytes_per_pixel,
                               int32_t* pitch, uint8_t** pixels, int32_t* size);
BILDPUFFER_API void image_info(const ImageBuffer* buffer, int32_t* width, int32_t* height, int32_t* bytes_per_pixel,
                               int32_t* pitch, const uint8_t** pixels, int32_t* size);

}  // namespace bp
