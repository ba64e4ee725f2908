// Copies a rectangle of an image buffer onto the screen's work page or another buffer, clipped
// to the target's view; the transfer is done by a Putter chosen by the caller. Threads:
// bildpuffer/screen.h.
#pragma once
#include <cstdint>

#include "bildpuffer/export.h"
#include "bildpuffer/image_buffer.h"

namespace bp {

// The row-block routine of a blit mode: copies `height` rows of `width` pixels from source to
// destination. Called on image_put's thread, within image_put, with the screen lock held: it
// copies and does nothing else (no key wait, no screen operation).
using PutterFn = void (*)(const uint8_t* source, uint8_t* destination, int32_t width, int32_t height,
                          int32_t source_pitch, int32_t destination_pitch, int32_t alpha,
                          const void* blender, const void* param);

// The value of x1 that means "the whole source".
constexpr int32_t IMAGE_PUT_WHOLE = static_cast<int32_t>(0xFFFF0000u);

// Row-block copy in the target's pixel size.
BILDPUFFER_API void copy_putter(const uint8_t* source, uint8_t* destination, int32_t width, int32_t height,
                                int32_t source_pitch, int32_t destination_pitch, int32_t alpha, const void* blender,
                                const void* param);
// 1-byte source onto 4-byte target: the source byte becomes the pixel's top (alpha) byte.
BILDPUFFER_API void alpha_channel_putter(const uint8_t* source, uint8_t* destination, int32_t width, int32_t height,
                                         int32_t source_pitch, int32_t destination_pitch, int32_t alpha,
                                         const void* blender, const void* param);

// Copies the rectangle x1,y1 - x2,y2 of `source` (x1 IMAGE_PUT_WHOLE: all of it) to x,y of
// `target` (null: the screen's work page), clipped to the target's view; needs an open screen.
// coord_mode bit 0: x2, y2 are a width and height; bit 1: x, y are relative to the last
// position. `putter` does the copy (mode 1 with copy_putter: a plain copy); source and target
// must have the same pixel size, except in mode 6, where a 1-byte source onto a 4-byte target
// goes through alpha_channel_putter. `alpha`, `blender` and `param` are handed to the putter
// unchanged and stay the caller's. Returns and records ERROR_OK or ERROR_ILLEGAL_FUNCTION_CALL.
BILDPUFFER_API int32_t image_put(ImageBuffer* target, float x, float y, const ImageBuffer* source, int32_t x1,
                                 int32_t y1, int32_t x2, int32_t y2, int32_t coord_mode, int32_t mode, PutterFn putter,
                                 int32_t alpha, const void* blender, const void* param);

}  // namespace bp
