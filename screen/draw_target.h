// The calling thread's drawing context: which image (or the screen's work page) drawing goes to,
// its row table, clip view, colours and the pixel routines for its pixel size.
#pragma once
#include <cstdint>

#include "bildpuffer/image_put.h"
#include "image/image_buffer.h"
#include "image/pixel_routines.h"

namespace bp {

struct DrawTarget {
  int32_t screen_id = 0;
  int32_t work_page = 0;
  uint8_t** rows = nullptr;
  int32_t row_capacity = 0;
  int32_t target_bytes_per_pixel = 0;
  int32_t target_pitch = 0;
  const ImageBuffer* last_target = nullptr;
  float last_x = 0.0f, last_y = 0.0f;
  int32_t view[4] = {};        // x, y, w, h
  int32_t saved_view[4] = {};
  uint32_t fg_colour = 0, bg_colour = 0;
  PutPixelFn put_pixel = nullptr;
  GetPixelFn get_pixel = nullptr;
  FillPixelsFn fill_pixels = nullptr;
  CopyPixelsFn copy_pixels = nullptr;
  const PutterFn* copy_putter_table = nullptr;  // indexed by bytes per pixel (0..4)
  uint32_t flags = 0;
  // Serial of last_target's allocation: a later buffer at a freed one's address is selected afresh.
  uint64_t last_target_serial = 0;
};

constexpr uint32_t DRAW_TARGET_FRESH = 1;
constexpr uint32_t DRAW_TARGET_IMAGE = 2;

DrawTarget* draw_target_current();
// Sets the calling thread's context up for the open screen, as draw_target_current does, for
// operations that start that way and need nothing of the context yet.
void draw_target_prepare();
// Makes the image (or the screen's work page, for null) the calling thread's drawing target;
// its rows are drawn into, so only a buffer the caller may write is selected.
void draw_target_select(ImageBuffer* target);
// A new buffer becomes the calling thread's drawing target. The context is set up for the screen
// first: doing that after the selection would rebind the screen and fill with its pixel size.
void draw_target_adopt(ImageBuffer* buffer);
// Called by image_destroy: forget a selection of the buffer so it is never drawn into again.
void draw_target_forget(const ImageBuffer* buffer);

}  // namespace bp
