// Copies a rectangle of an image buffer onto the screen's work page or another buffer, clipped
// to the target's view; the transfer is done by a Putter chosen by the caller.
#pragma once
#include <cstdint>

#include "image/image_buffer.h"
#include "screen/draw_target.h"

namespace bp {

// The value of x1 that means "the whole source".
constexpr int32_t IMAGE_PUT_WHOLE = static_cast<int32_t>(0xFFFF0000u);

// Row-block copy through the calling thread's copy_putter_table.
void copy_putter(const uint8_t* source, uint8_t* destination, int32_t width, int32_t height,
                 int32_t source_pitch, int32_t destination_pitch, int32_t alpha, const void* blender,
                 const void* param);
// 1-byte source onto 4-byte target: the source byte becomes the pixel's top (alpha) byte.
void alpha_channel_putter(const uint8_t* source, uint8_t* destination, int32_t width, int32_t height,
                          int32_t source_pitch, int32_t destination_pitch, int32_t alpha,
                          const void* blender, const void* param);

// Returns and records ERROR_OK or ERROR_ILLEGAL_FUNCTION_CALL.
int32_t image_put(ImageBuffer* target, float x, float y, const ImageBuffer* source, int32_t x1, int32_t y1,
                  int32_t x2, int32_t y2, int32_t coord_mode, int32_t mode, PutterFn putter, int32_t alpha,
                  const void* blender, const void* param);

}  // namespace bp
