// Where a picture operation's pixels go to or come from, resolved once at the operation's top
// and handed down: an image buffer, or the screen's work page. This is all that image/ knows of
// the calling thread's drawing context and of the screen: readers, converters and writers take
// the lock, deliver a palette and mark changed rows only through the functions below, which reach
// the screen through its table (image/picture_screen.h).
//
// A detached target (picture_target_detached) belongs to one operation and has no screen at all:
// its rows are its own, its palette is its own table, and nothing global is touched for it.
#pragma once
#include <cstdint>

#include "image/channel_convert.h"
#include "image/image_buffer.h"
#include "image/picture_screen.h"

namespace bp {

// What a record stands for. The first two go through the calling thread's drawing context (and
// the screen, where one is open); the last two have neither.
enum class PictureTargetKind : uint8_t {
  screen_page,    // the screen's work page (refused where no screen is open)
  screen_buffer,  // a caller's buffer, laid out by the drawing context
  detached,       // a buffer of this library's that a load writes, with its own rows and palette
  save_source,    // a buffer of this library's that a save reads, with its own palette
};

struct PictureTarget {
  PictureTargetKind kind = PictureTargetKind::screen_page;
  const PictureScreen* screen = nullptr;         // the open screen's table, or null
  const ImageBuffer* buffer = nullptr;           // null for the screen's work page
  // The same buffer where the operation writes it; null for a record that is only read from
  // (picture_source_resolve, picture_source_detached).
  ImageBuffer* writable = nullptr;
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
  // The screen's pixel size, which spaces a legacy header's rows (0: no screen), and its depth.
  int32_t screen_bytes_per_pixel = 0;
  int32_t screen_depth = 0;
  // A detached target's palette: 256 entries 0x00BBGGRR with 8-bit components, which a
  // delivered palette fills and the index converters read; null for every other target.
  uint32_t* own_palette = nullptr;
  // A new buffer whose default fill waits for the load (picture_load_new, bp::decode): the
  // reader fills what its picture will not reach before it writes (picture_target_fill_rows),
  // and whatever no reader filled is filled whole once the load ends.
  bool fill_pending = false;
  uint32_t fill_colour = 0;

  // No screen and no drawing context: the record's rows and palette are its own.
  bool detached() const { return kind == PictureTargetKind::detached || kind == PictureTargetKind::save_source; }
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

// image_create_format's: the same fill, with no drawing context involved.
void picture_target_fill(ImageBuffer* buffer, uint32_t colour, int64_t pixels);
// For a target with a pending fill (a type-7 buffer): bytes [from_byte, pitch) of rows
// [first, end) get the fill colour, slack included; out-of-range rows are ignored.
void picture_target_fill_rows(const PictureTarget& target, int64_t first, int64_t end, int64_t from_byte);
// Ends a pending fill: everything but the first `rows` rows' first `row_bytes` bytes gets the
// fill colour (0 rows: the whole buffer), which the load's reader is to write itself.
void picture_target_fill_except(PictureTarget& target, int64_t rows, int64_t row_bytes);
// image_destroy's: a selection of the buffer is forgotten, so it is never drawn into again.
void picture_target_forget(const ImageBuffer* buffer);

// A target for `buffer` (type 7, made by this library) that needs no screen and changes no
// drawing context: its rows are the `rows` table, which this fills for the buffer's height and
// the caller keeps for the operation (null: no rows, for a reader that replaces the header); a
// palette goes to `palette`. Selecting it changes nothing.
PictureTarget picture_target_detached(ImageBuffer* buffer, uint8_t** rows, uint32_t (&palette)[256]);
// The same for a buffer that is only read; `palette` (may be null) is its 8-bit palette.
PictureTarget picture_source_detached(const ImageBuffer* source, uint32_t* palette);

// The pixels a save reads: the screen's work page inside its clip (no header), or the buffer's
// rows, a legacy header's taken at the screen's pixel size where its own bits give none. False
// when nothing tells where they are (no buffer and no screen) or how large a pixel is.
bool picture_source_geometry(const PictureTarget& target, SourceGeometry* out);

// Holds the screen's lock for a scope where the target has a screen; nothing otherwise.
class PictureTargetLock {
 public:
  explicit PictureTargetLock(const PictureTarget& target);
  ~PictureTargetLock();
  PictureTargetLock(const PictureTargetLock&) = delete;
  PictureTargetLock& operator=(const PictureTargetLock&) = delete;

 private:
  const PictureScreen* screen_;  // null: nothing is held
};

// Hands a file's first `count` palette entries (0x00BBGGRR) on: to `caller` where given, else to
// the screen's device palette and the presentation, else to a detached target's own palette.
void picture_target_palette_deliver(const PictureTarget& target, const uint32_t* entries, int32_t count,
                                    uint32_t* caller);
// The 256 entries a save writes where the caller gives none (8-bit components): the screen's
// device palette or a detached source's own palette. False when the target has neither.
bool picture_target_palette_copy(const PictureTarget& target, uint32_t (&entries)[256]);
// Whether the target has a palette of its own to save (a screen, or a detached source with one).
bool picture_target_has_palette(const PictureTarget& target);
// After writing into the target: a load into the visible page marks every screen row.
void picture_target_rows_changed(const PictureTarget& target);

}  // namespace bp
