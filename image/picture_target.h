// Where a picture operation's pixels go to or come from, resolved once at the operation's top
// and handed down: an image buffer, or the screen's work page. This is all that image/ knows of
// the calling thread's drawing context.
#pragma once
#include <cstdint>

#include "image/channel_convert.h"
#include "image/image_buffer.h"

namespace bp {

struct GraphicsScreen;

struct PictureTarget {
  GraphicsScreen* screen = nullptr;              // the open screen, or null
  const ImageBuffer* buffer = nullptr;           // null: the screen's work page
  ImageBuffer* writable = nullptr;               // the same buffer where the operation writes it
  int64_t stated_size = IMAGE_CAPACITY_UNKNOWN;  // what the caller says the buffer holds
  uint8_t* work_page = nullptr;                  // row 0 of the screen's work page
  // The drawable area: the work page's from the start, a buffer's once it is selected.
  uint8_t* const* rows = nullptr;                // first byte of every row (once selected)
  int64_t row_count = 0;                         // entries of rows that may be used
  int64_t clip_x = 0, clip_y = 0, clip_width = 0, clip_height = 0;
  int32_t bytes_per_pixel = 0;
  int64_t pitch = 0;
  IndexPalette palette;                          // what the index converters look colours up in
  bool visible_page = false;                     // writes must flag the rows they change
};

// Sets the calling thread's drawing context up for the open screen (the first step of every
// picture operation, before anything is refused) and resolves the buffer, null meaning the
// screen's work page. Selects nothing.
PictureTarget picture_target_resolve(ImageBuffer* buffer, int64_t stated_size = IMAGE_CAPACITY_UNKNOWN);
// The same for a buffer that is only read: the record has no writable buffer.
PictureTarget picture_source_resolve(const ImageBuffer* source);

// The screen becomes the thread's drawing target, as a picture file's frame does once the file
// is open. That empties the remembered target, so a buffer selected later has its header read
// afresh (a load may just have written it). Nothing happens without a screen.
void picture_frame_select_screen();

// Makes the target the thread's drawing target (it stays so) and takes its row table, clip,
// pixel size and pitch from the drawing context. Only a record of picture_target_resolve is
// selected: its writable buffer, or the screen's work page.
void picture_target_select(PictureTarget* target);

// image_create's last step: the new buffer becomes the thread's drawing target, and one call of
// its fill routine fills `pixels` pixels from its first row on, row slack included.
void picture_target_fill_new(ImageBuffer* buffer, uint32_t colour, int64_t pixels);
// image_destroy's: a selection of the buffer is forgotten, so it is never drawn into again.
void picture_target_forget(const ImageBuffer* buffer);

// The palette a load onto this screen gives its index converters.
IndexPalette picture_target_palette(const GraphicsScreen* screen);

}  // namespace bp
