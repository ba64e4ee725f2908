#include "image/bmp_read.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "core/runtime_error.h"
#include "image/bmp_header.h"
#include "image/bmp_rle.h"
#include "image/convert_plan.h"
#include "image/image_fit.h"
#include "image/picture_shape.h"
#include "image/picture_reason.h"

namespace bp {

namespace {

// Gaps between the clip's bytes of two rows up to this are read through; larger ones are skipped.
constexpr int64_t kDenseGap = 4096;
// Rows read straight into the target per call of the file seam.
constexpr int64_t kDirectRows = 1024;

// Where the stored rows lie and how much of each one the load takes.
struct RowLayout {
  int64_t offset;   // of the first stored row
  int64_t stride;   // from one stored row to the next
  int64_t needed;   // bytes of a row the file must hold for the row to be read whole
  int64_t kept;     // bytes at the start of each row that hold the clip's pixels
};

RowLayout row_layout(const BmpHeader& h, int64_t clip_width) {
  if (h.bits < 8) {
    // Packed rows: the pad behind the pixel bytes may be missing from the last row.
    int64_t packed = (h.width * h.bits + 7) / 8;
    return {bmp_pixel_offset(h), (packed + 3) & ~int64_t{3}, packed, (clip_width * h.bits + 7) / 8};
  }
  int64_t bytes = (int64_t{h.bits} + 7) / 8;
  return {bmp_pixel_offset(h), bmp_row_size(h), bmp_row_size(h), clip_width * bytes};
}

// Stored rows the file holds whole, counted from the first: the rows never read are judged by
// the file's length alone, as a read of each one would have judged them.
int64_t rows_present(const BmpHeader& h, const RowLayout& rows, int64_t length) {
  if (length - rows.offset < rows.needed) return 0;
  return std::min(h.height, (length - rows.offset - rows.needed) / rows.stride + 1);
}

int32_t rows_cut(int64_t present, int64_t height) {
  return picture_fail_as(ErrorCause::damaged, ERROR_FILE_IO, "truncated: %lld of %lld rows present", (long long)present,
                         (long long)height);
}

// Stored rows [first, end) in file order, each through the converter straight from the file's
// bytes; chunks are read ahead where rows lie close together.
// `*done`: the stored row where the rows written end.
int32_t convert_rows(PlatformFile* file, const BmpHeader& h, const BmpRowTarget& t, const RowLayout& rows,
                     int64_t first, int64_t end, int64_t* done) {
  const bool dense = rows.stride - rows.kept <= kDenseGap;
  const auto kept = size_t(rows.kept);
  for (int64_t i = first; i < end; ++i) {
    const uint8_t* bytes;
    uint64_t ahead = dense ? uint64_t(end - 1 - i) * uint64_t(rows.stride) + kept : kept;
    *done = i;
    if (file_view(file, rows.offset + i * rows.stride, kept, &bytes, ahead) < kept) return rows_cut(i, h.height);
    t.plan->convert(bytes, t.rows[h.top_down ? i : h.height - 1 - i], t.clip_width);
  }
  *done = end;
  return ERROR_OK;
}

// Stored rows [first, end) that are already in the target's format: the system copies the
// file's bytes straight into the target rows, which saves the pass through the file's window.
int32_t copy_rows(PlatformFile* file, const BmpHeader& h, const BmpRowTarget& t, const RowLayout& rows, int64_t first,
                  int64_t end, int64_t* done) {
  uint8_t* targets[kDirectRows];
  for (int64_t i = first; i < end;) {
    const int64_t count = std::min(end - i, kDirectRows);
    for (int64_t k = 0; k < count; ++k) targets[k] = t.rows[h.top_down ? i + k : h.height - 1 - (i + k)];
    const size_t got = file_read_rows(file, rows.offset + i * rows.stride, rows.stride, size_t(rows.kept), targets,
                                      size_t(count));
    *done = i + int64_t(got);
    if (got < size_t(count)) return rows_cut(i + int64_t(got), h.height);
    i += count;
  }
  *done = end;
  return ERROR_OK;
}

// Uncompressed rows: only the stored rows that land inside the clip are read, and of each only
// the bytes of the clip's pixels (bottom-up files start at the first row inside it). Rows go to
// the plan's converter straight from the file's bytes (packed rows of 1, 2 or 4 bits to one that
// reads them packed); rows whose bytes need no conversion are copied by the system. The outcome is
// that of reading every row: a file too short for its rows fails once the rows it holds are
// written. A pending fill leaves out the clip's rows when the file holds them all (a short file
// is filled whole first), and a read that fails on the way fills the rows it did not write whole.
int32_t read_rows(PlatformFile* file, const BmpHeader& h, const BmpRowTarget& t, PictureTarget& target) {
  const RowLayout rows = row_layout(h, t.clip_width);
  const int64_t present = rows_present(h, rows, file_length(file));
  // Stored rows in file order: the clip's rows are the last ones of a bottom-up file.
  const int64_t first = h.top_down ? 0 : h.height - t.clip_height;
  const int64_t end = std::min(h.top_down ? int64_t{t.clip_height} : h.height, present);
  const bool copied = t.plan->direct && rows.stride - rows.kept <= kDenseGap;
  const bool whole = present >= h.height;
  const bool filling = target.fill_pending && whole;
  picture_target_fill_except(target, whole ? t.clip_height : 0, int64_t{t.clip_width} * t.bytes_per_pixel);
  int64_t done = first;
  int32_t e = copied && first < end ? copy_rows(file, h, t, rows, first, end, &done)
                                    : convert_rows(file, h, t, rows, first, end, &done);
  if (e != ERROR_OK) {
    if (filling) {
      picture_target_fill_rows(target, h.top_down ? done : h.height - end, h.top_down ? end : h.height - done, 0);
    }
    return e;
  }
  return present < h.height ? rows_cut(present, h.height) : ERROR_OK;
}

int32_t read_pixels(PlatformFile* file, const BmpHeader& h, const BmpRowTarget& t, PictureTarget& target) {
  if (h.compression == BMP_BI_RLE8 || h.compression == BMP_BI_RLE4) {
    // Runs skip pixels, which keep what the buffer held: a pending fill goes first.
    picture_target_fill_except(target, 0, 0);
    return bmp_rle_read(file, bmp_pixel_offset(h), h.compression, h.height, t);
  }
  return read_rows(file, h, t, target);
}

// Under the screen lock (where the target has a screen): the palette goes out, the load's plan
// is made with the palette its index pixels take, the rows are read, and a load into the visible
// page marks every screen row (the presentation shows no half-delivered palette or page).
int32_t deliver_and_read(PlatformFile* file, const BmpHeader& h, const uint32_t (&table)[256], uint32_t* palette,
                         const uint32_t (&masks)[CHANNEL_COUNT], const PictureShape& shape, PictureTarget& target,
                         bool opaque) {
  PictureTargetLock lock(target);
  picture_target_palette_deliver(target, table, bmp_palette_entries(h), palette);
  // Uncompressed rows of 1, 2 or 4 bits are read packed; run-length codes give one index a byte.
  const bool packed = h.bits < 8 && h.compression != BMP_BI_RLE4;
  const ConvertPlan plan = convert_plan_make({h.bits, packed}, shape.bytes_per_pixel, masks, target.palette);
  const BmpRowTarget rows{target.rows, static_cast<int32_t>(shape.clip_width), static_cast<int32_t>(shape.clip_height),
                          shape.bytes_per_pixel, &plan};
  int32_t result = read_pixels(file, h, rows, target);
  // Only bit fields with an alpha mask make the fourth byte alpha; otherwise it is padding that
  // writers leave 0, which would read as a fully transparent picture.
  const bool file_alpha = h.compression == BMP_BI_BITFIELDS && masks[CHANNEL_ALPHA] != 0;
  if (opaque && h.bits == 32 && shape.bytes_per_pixel == 4 && !file_alpha) {
    for (int64_t y = 0; y < shape.clip_height; ++y) {
      uint8_t* row = target.rows[y];
      for (int64_t x = 0; x < shape.clip_width; ++x) row[4 * x + 3] = 0xFF;
    }
  }
  picture_target_rows_changed(target);
  return result;
}

}  // namespace

int32_t bmp_read_geometry(PlatformFile* file, BmpGeometry* geometry) {
  BmpHeader h;
  if (int32_t e = bmp_header_read(file, &h)) return e;
  *geometry = {h.width, h.height, h.bits, h.compression};
  return ERROR_OK;
}

int32_t bmp_read(PlatformFile* file, PictureTarget& target, uint32_t* palette, int32_t header_flag, bool opaque) {
  if (!target.screen && !target.detached()) {
    return picture_fail(ERROR_ILLEGAL_FUNCTION_CALL, "a BMP needs an open screen");
  }

  BmpHeader h;
  if (int32_t e = bmp_header_read(file, &h)) return e;

  // Behind the info header: the palette, then (short bit-field headers) the masks.
  uint32_t table[256] = {};
  if (bmp_has_palette(h)) bmp_palette_read(file, h, palette != nullptr, table);

  PictureShape shape;
  if (int32_t e = picture_shape_choose(target, header_flag, {h.width, h.height}, &shape)) {
    return picture_fail(e, "the destination's header or size cannot take the picture");
  }
  picture_target_select(&target);  // stays the thread's target whatever happens next
  // A header whose rows the drawing context could not lay out has no rows to write into.
  if (!target.rows || target.row_count < shape.clip_height) {
    return picture_fail(ERROR_ILLEGAL_FUNCTION_CALL, "the destination's rows cannot be laid out");
  }

  uint32_t masks[CHANNEL_COUNT] = {};
  if (int32_t e = bmp_masks_choose(file, h, masks)) return e;
  if (int32_t e = convert_plan_check(h.bits, shape.bytes_per_pixel)) {
    if (e == ERROR_FILE_IO)
      return picture_fail_as(ErrorCause::unsupported, e, "unsupported BMP: %u bits per pixel", unsigned{h.bits});
    return picture_fail(e, "%u-bit pixels do not fit %d-byte pixels", unsigned{h.bits}, shape.bytes_per_pixel);
  }
  return deliver_and_read(file, h, table, palette, masks, shape, target, opaque);
}

}  // namespace bp
