/*
 * Builds the record that tells a picture operation where its pixels lie, and routes locking,
 * palettes and change marks through it. Resolving captures the screen's table and page facts;
 * selecting then replaces rows, clip and pitch with those of the drawing target, so a buffer's
 * drawable area is usable only after both steps. Detached records get their geometry at once from
 * the buffer's header and keep a null screen, which is what makes the later functions fall through
 * to the record's own palette or do nothing. Shared state is one atomic table pointer and one row
 * table per thread.
 */
#include "image/picture_target.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "image/pixel_routines.h"

namespace bp {

namespace {

// The release store pairs with the acquire load, so a thread that sees a table also sees
// everything written to it before it was set.
std::atomic<const PictureScreen*> g_screen_table{nullptr};

// A thread's row table for buffers it selects while no screen is open, laid out as the drawing
// context would; released when the thread ends.
struct ScreenlessRows {
  uint8_t** rows = nullptr;
  int64_t capacity = 0;
  ~ScreenlessRows() { std::free(rows); }
};
// Every selection on a thread reuses this one table: the next one overwrites its entries, and
// growth may move it, so rows from an earlier selection must not be kept.
thread_local ScreenlessRows t_screenless;

// A buffer's rows and view with no screen: legacy rows have no pixel size to be spaced by.
PictureSelection select_without_screen(const ImageBuffer* buffer) {
  PictureSelection out;
  ScreenlessRows& r = t_screenless;
  out.rows = r.rows;
  out.row_capacity = r.capacity;
  if (!buffer) return out;
  const ImageGeometry g = image_geometry(buffer, 0);
  int64_t height = g.height;
  // Headers from files can claim sizes the table cannot hold; such a target gets no rows.
  if (height > INT32_MAX) {
    height = 0;
  } else if (height > r.capacity) {
    // A failed realloc leaves the old block valid, so the result goes to a separate pointer first;
    // table and capacity then still agree and only this view becomes 0 rows high.
    auto* grown = static_cast<uint8_t**>(std::realloc(r.rows, static_cast<size_t>(height) * sizeof(uint8_t*)));
    if (grown) {
      r.rows = grown;
      r.capacity = height;
    } else {
      height = 0;
    }
  }
  auto* pixels = const_cast<uint8_t*>(static_cast<const uint8_t*>(buffer)) + g.header_size;
  for (int64_t i = 0; i < height; ++i) r.rows[i] = pixels + static_cast<size_t>(i * g.pitch);
  out.rows = r.rows;
  out.row_capacity = r.capacity;
  out.view[2] = static_cast<int32_t>(g.width > INT32_MAX ? INT32_MAX : g.width);
  out.view[3] = static_cast<int32_t>(height);
  out.bytes_per_pixel = static_cast<int32_t>(g.bytes_per_pixel);
  out.pitch = static_cast<int32_t>(g.pitch);
  return out;
}

PictureTarget resolve(const ImageBuffer* buffer, int64_t stated_size) {
  PictureTarget target;
  target.kind = buffer ? PictureTargetKind::screen_buffer : PictureTargetKind::screen_page;
  target.screen = picture_screen();
  target.buffer = buffer;
  target.stated_size = stated_size;
  const PictureScreen* s = target.screen;
  if (!s) return target;
  // Asked for even when a buffer is given, because this call also sets up the thread's drawing
  // context, and a legacy buffer needs the screen's pixel size.
  const PictureScreenPage page = s->page();
  target.palette = page.palette;
  target.screen_bytes_per_pixel = page.bytes_per_pixel;
  target.screen_depth = page.depth;
  target.work_page = page.pixels;
  if (!buffer) {
    target.clip_width = page.width;
    target.clip_height = page.height;
    target.bytes_per_pixel = page.bytes_per_pixel;
    target.pitch = page.pitch;
    target.visible_page = page.shown;
  }
  return target;
}

// A detached record of `buffer`'s own geometry; rows stay unset.
PictureTarget detached(PictureTargetKind kind, const ImageBuffer* buffer) {
  // The screen stays null even while one is open, so locking such a record takes no lock.
  PictureTarget target;
  target.kind = kind;
  target.buffer = buffer;
  const ImageGeometry g = image_geometry(buffer, 0);
  target.row_count = g.height;
  target.clip_width = g.width;
  target.clip_height = g.height;
  target.bytes_per_pixel = static_cast<int32_t>(g.bytes_per_pixel);
  target.pitch = g.pitch;
  return target;
}

}  // namespace

const PictureScreen* picture_screen() { return g_screen_table.load(std::memory_order_acquire); }

void picture_screen_set(const PictureScreen* table) { g_screen_table.store(table, std::memory_order_release); }

PictureTarget picture_target_resolve(ImageBuffer* buffer, int64_t stated_size) {
  PictureTarget target = resolve(buffer, stated_size);
  target.writable = buffer;
  return target;
}

PictureTarget picture_source_resolve(const ImageBuffer* source) { return resolve(source, IMAGE_CAPACITY_UNKNOWN); }

void picture_frame_select_screen() {
  if (const PictureScreen* s = picture_screen()) s->select(nullptr, nullptr);
}

void picture_target_fill_rows(const PictureTarget& target, int64_t first, int64_t end, int64_t from_byte) {
  const ImageGeometry g = image_geometry(target.buffer, 0);
  const PixelRoutines* routines = pixel_routines_for(static_cast<int32_t>(g.bytes_per_pixel));
  first = std::max<int64_t>(first, 0);
  end = std::min(end, g.height);
  // A start at or past the pitch becomes the pitch itself, which leaves a count of 0 below instead
  // of a negative one.
  from_byte = std::clamp<int64_t>(from_byte, 0, g.pitch);
  if (!routines || first >= end) return;
  auto* pixels = static_cast<uint8_t*>(target.writable) + g.header_size;
  if (from_byte == 0) {  // whole rows are one stretch
    // Rows 2 to 5 (end excluded) with a pitch of 48 and 4-byte pixels are one run of 3 * 48 / 4 =
    // 36 pixels.
    routines->fill_pixels(pixels + first * g.pitch, target.fill_colour, (end - first) * g.pitch / g.bytes_per_pixel);
    return;
  }
  // With a pitch of 48, 4-byte pixels and a start at byte 16, each row gets (48 - 16) / 4 = 8
  // pixels.
  const int64_t count = (g.pitch - from_byte) / g.bytes_per_pixel;
  if (count == 0) return;
  for (int64_t y = first; y < end; ++y) {
    routines->fill_pixels(pixels + y * g.pitch + from_byte, target.fill_colour, count);
  }
}

void picture_target_fill_except(PictureTarget& target, int64_t rows, int64_t row_bytes) {
  if (!target.fill_pending) return;
  // Cleared before filling, so a second call returns at once and cannot paint over rows the reader
  // has written since.
  target.fill_pending = false;
  // Two areas make up the remainder: for 60 rows of 240 bytes in a 100-row buffer, this fills rows
  // 0 to 59 from byte 240 on, and the next call fills rows 60 to 99 whole. The open end is cut to
  // the buffer's height.
  picture_target_fill_rows(target, 0, rows, row_bytes);
  picture_target_fill_rows(target, std::max<int64_t>(rows, 0), INT64_MAX, 0);
}

void picture_target_fill(ImageBuffer* buffer, uint32_t colour, int64_t pixels) {
  // The pixel count is taken as given and not checked against the header; a pixel size without
  // routines leaves the buffer untouched.
  const PixelRoutines* routines = pixel_routines_for(static_cast<int32_t>(image_geometry(buffer, 0).bytes_per_pixel));
  if (routines) routines->fill_pixels(static_cast<uint8_t*>(buffer) + sizeof(ImageHeader), colour, pixels);
}

void picture_target_forget(const ImageBuffer* buffer) {
  if (const PictureScreen* s = picture_screen()) s->forget(buffer);
}

PictureTarget picture_target_detached(ImageBuffer* buffer, uint8_t** rows, uint32_t (&palette)[256]) {
  PictureTarget target = detached(PictureTargetKind::detached, buffer);
  target.writable = buffer;
  auto* first = static_cast<uint8_t*>(buffer) + sizeof(ImageHeader);
  if (rows) {
    for (int64_t y = 0; y < target.row_count; ++y) rows[y] = first + y * target.pitch;
  }
  target.rows = rows;
  target.own_palette = palette;
  // Both members point at the same table, so colours delivered during the load are the ones the
  // index converters then look up.
  target.palette = {palette, 0xFF};
  return target;
}

PictureTarget picture_source_detached(const ImageBuffer* source, uint32_t* palette) {
  PictureTarget target = detached(PictureTargetKind::save_source, source);
  target.own_palette = palette;
  return target;
}

// The table is kept from the record, so the unlock goes to the screen that was locked even if
// another table is set meanwhile.
PictureTargetLock::PictureTargetLock(const PictureTarget& target) : screen_(target.screen) {
  if (screen_) screen_->lock();
}

PictureTargetLock::~PictureTargetLock() {
  if (screen_) screen_->unlock();
}

void picture_target_palette_deliver(const PictureTarget& target, const uint32_t* entries, int32_t count,
                                    uint32_t* caller) {
  const size_t bytes = static_cast<size_t>(count) * sizeof entries[0];
  // A caller's table takes the entries instead of the screen, whose device palette then stays as
  // it is. A count of 0 skips the copies but still reaches the screen.
  if (caller) {
    if (bytes) std::memcpy(caller, entries, bytes);
  } else if (target.screen) {
    target.screen->palette_deliver(entries, count);
  } else if (target.own_palette && bytes) {
    std::memcpy(target.own_palette, entries, bytes);
  }
}

bool picture_source_geometry(const PictureTarget& target, SourceGeometry* out) {
  if (target.buffer) return source_geometry(target.buffer, target.screen_bytes_per_pixel, out);
  if (!target.screen) return false;
  *out = {target.work_page, 0, target.bytes_per_pixel, target.clip_width, target.clip_height, target.pitch};
  return true;
}

bool picture_target_has_palette(const PictureTarget& target) {
  return target.screen != nullptr || target.own_palette != nullptr;
}

bool picture_target_palette_copy(const PictureTarget& target, uint32_t (&entries)[256]) {
  if (target.screen) {
    target.screen->palette_copy(entries);
    return true;
  }
  // On false the entries are left unwritten.
  if (!target.own_palette) return false;
  std::memcpy(entries, target.own_palette, sizeof entries);
  return true;
}

void picture_target_rows_changed(const PictureTarget& target) {
  // No null check is needed here, since resolving and selecting set the flag only when there is a
  // screen.
  if (target.visible_page) target.screen->rows_changed();
}

void picture_target_select(PictureTarget* target) {
  if (target->detached()) return;  // its rows are its own
  PictureSelection t;
  if (target->screen) {
    target->screen->select(target->writable, &t);
  } else {
    t = select_without_screen(target->writable);
  }
  // The table can be longer than the image: after a 500-row buffer, a 200-row one finds 500
  // entries, of which only the first 200 are its own. Taking the smaller of capacity and view
  // height keeps leftover entries out of use.
  target->rows = t.rows;
  // An image's rows end at its view height, which is 0 when its row table could not be made.
  target->row_count = !t.rows          ? 0
                      : target->buffer ? std::min<int64_t>(t.row_capacity, t.view[3])
                                       : t.row_capacity;
  target->clip_x = t.view[0];
  target->clip_y = t.view[1];
  target->clip_width = t.view[2];
  target->clip_height = t.view[3];
  target->bytes_per_pixel = t.bytes_per_pixel;
  target->pitch = t.pitch;
  // The shown flag describes the screen's page whatever was selected, so a buffer is ruled out
  // here; otherwise loading into it would mark screen rows.
  target->visible_page = !target->buffer && target->screen && t.shown;
}

}  // namespace bp
