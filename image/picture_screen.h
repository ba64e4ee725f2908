// What a picture operation needs of an open screen, as a table of functions that the screen hands
// image/ when it opens and takes back when it closes; image/ knows nothing else of the screen.
// With no screen open there is no table, and operations that need one refuse as they always did.
//
// Every function acts on the open screen and the calling thread's drawing context; none of them
// takes the screen's lock unless it says so.
#pragma once
#include <cstdint>

#include "image/channel_convert.h"
#include "image/image_buffer.h"

namespace bp {

// The screen's work page in the calling thread's drawing context.
struct PictureScreenPage {
  uint8_t* pixels = nullptr;  // row 0
  int32_t width = 0, height = 0, bytes_per_pixel = 0, pitch = 0, depth = 0;
  bool shown = false;         // the work page is the visible page
  IndexPalette palette;       // the device palette, by the index bits the depth keeps
};

// The drawing target after a selection: its row table, clip view, pixel size and pitch.
struct PictureSelection {
  uint8_t* const* rows = nullptr;
  int64_t row_capacity = 0;   // entries of rows that exist
  int32_t view[4] = {};       // x, y, width, height
  int32_t bytes_per_pixel = 0;
  int32_t pitch = 0;
  bool shown = false;         // the screen's work page is the visible page
};

struct PictureScreen {
  // Sets the calling thread's drawing context up for the screen; its work page.
  PictureScreenPage (*page)();
  // The screen's bytes per pixel.
  int32_t (*pixel_size)();
  // The screen's lock, nesting per thread; unlock marks no rows.
  void (*lock)();
  void (*unlock)();
  // The first `count` device palette entries (0x00BBGGRR) are set and shown; lock held.
  void (*palette_deliver)(const uint32_t* entries, int32_t count);
  // All 256 device palette entries, read under the lock.
  void (*palette_copy)(uint32_t (&entries)[256]);
  // Every row of the screen is marked changed; lock held.
  void (*rows_changed)();
  // The buffer (null: the work page) becomes the thread's drawing target; `out` (may be null)
  // gets what it then is.
  void (*select)(ImageBuffer* buffer, PictureSelection* out);
  // A new buffer becomes the thread's drawing target, set up for the screen first.
  void (*adopt)(ImageBuffer* buffer);
  // A selection of the buffer is forgotten, so it is never drawn into again (it is being freed).
  void (*forget)(const ImageBuffer* buffer);
};

// The open screen's table, or null when no screen is open.
const PictureScreen* picture_screen();
// The screen hands its table over as it opens (null as it closes).
void picture_screen_set(const PictureScreen* table);

}  // namespace bp
