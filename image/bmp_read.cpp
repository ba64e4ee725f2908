#include "image/bmp_read.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "app/runtime_error.h"
#include "image/bmp_rle.h"
#include "image/convert_plan.h"
#include "image/image_fit.h"
#include "image/picture_shape.h"
#include "image/picture_reason.h"

// File header, 14 bytes:
//   +0  u16 signature "BM"   +2 u32 file size (read, not used)   +6 u16 reserved   +8 u16 reserved
//   +10 u32 pixel data offset (0: right behind the info header and the palette)
// Info header at +14, read as far as its first field says:
//   +14 u32 size (12, or 16 and more)
//   size 12:   +18 u16 width   +20 u16 height   +22 u16 planes   +24 u16 bits per pixel
//   size 16+:  +18 i32 width   +22 i32 height (negative: rows stored top-down)
//              +26 u16 planes  +28 u16 bits per pixel
//   size 20+:  +30 u32 compression (0 for shorter headers)
//   size 24+:  +34 u32 image size (read, not used)
//   size 52+:  +38 16 bytes passed over (x and y resolution, colours used, important colours)
//              +54 u32 red mask  +58 u32 green mask  +62 u32 blue mask
//   size 56+:  +66 u32 alpha mask (nothing behind it is read)
// Palette at 14 + size, for 8 bits per pixel or less: always 2^bits entries of blue, green, red,
// plus one byte passed over behind every header but the 12-byte one.

namespace bp {

namespace {

constexpr uint16_t kSignature = 0x4D42;  // "BM"
constexpr uint32_t kCoreHeaderSize = 12;
// Headers of 52 bytes and more hold the channel masks at +54; a bit-field file with a shorter
// header keeps them behind it. Reading them from behind a longer header would take pixel data
// for masks and give wrong colours.
constexpr uint32_t kMaskHeaderSize = 52;
constexpr uint32_t kAlphaMaskHeaderSize = 56;
constexpr int64_t kFileHeaderSize = 14;
// The bytes of the file that hold every header field the reader takes (up to the alpha mask).
constexpr size_t kHeaderView = 70;
// Gaps between the clip's bytes of two rows up to this are read through; larger ones are skipped.
constexpr int64_t kDenseGap = 4096;
// Rows read straight into the target per call of the file seam.
constexpr int64_t kDirectRows = 1024;

struct BmpHeader {
  uint32_t pixel_offset = 0;
  uint32_t info_size = 0;
  int64_t width = 0, height = 0;
  uint16_t planes = 0, bits = 0;
  uint32_t compression = BMP_BI_RGB;
  uint32_t header_masks[CHANNEL_COUNT] = {};
  bool top_down = false;
};

// Where the header fields that are read end, by the info header's size.
size_t headers_end(uint32_t info_size) {
  if (info_size == kCoreHeaderSize) return 26;
  if (info_size < 16) return 18;
  if (info_size < 20) return 30;
  if (info_size < 24) return 34;
  if (info_size < kMaskHeaderSize) return 38;
  return info_size < kAlphaMaskHeaderSize ? 66 : 70;
}

// Copies the file header and the info header fields the reader takes into `head`, only as many
// bytes as those fields take; returns how many the file holds.
size_t view_headers(PlatformFile* file, uint8_t (&head)[kHeaderView]) {
  const uint8_t* bytes;
  size_t got = file_view(file, 0, 18, &bytes);
  std::memcpy(head, bytes, got);
  if (got < 18) return got;
  size_t end = headers_end(image_read_u32(head, 14));
  if (end == 18) return got;
  size_t more = file_view(file, 18, end - 18, &bytes);
  std::memcpy(head + 18, bytes, more);
  return got + more;
}

int32_t header_cut() { return picture_fail(ERROR_FILE_IO, "truncated BMP header"); }

// The fields of the file header and the info header from the first bytes of the file, `size` of
// them; every field must lie within the file.
int32_t parse_headers(const uint8_t* b, size_t size, BmpHeader* h) {
  if (size < 2 || image_read_u16(b, 0) != kSignature) return picture_fail(ERROR_FILE_IO, "not a BMP or raw image file");
  if (size < 18) return header_cut();
  // +2 file size, +6 and +8 reserved: not used.
  h->pixel_offset = image_read_u32(b, 10);
  h->info_size = image_read_u32(b, 14);
  if (h->info_size == kCoreHeaderSize) {
    if (size < 26) return header_cut();
    h->width = image_read_u16(b, 18);  // widened without sign: never top-down
    h->height = image_read_u16(b, 20);
    h->planes = image_read_u16(b, 22);
    h->bits = image_read_u16(b, 24);
    return ERROR_OK;
  }
  if (h->info_size < 16) return picture_fail(ERROR_FILE_IO, "unsupported BMP: info header of %u bytes", h->info_size);
  if (size < 30) return header_cut();
  h->width = static_cast<int32_t>(image_read_u32(b, 18));
  h->height = static_cast<int32_t>(image_read_u32(b, 22));
  h->planes = image_read_u16(b, 26);
  h->bits = image_read_u16(b, 28);
  if (h->info_size >= 20 && size < 34) return header_cut();
  if (h->info_size >= 20) h->compression = image_read_u32(b, 30);
  if (h->info_size >= 24 && size < 38) return header_cut();  // +34 image size: not used
  if (h->info_size < kMaskHeaderSize) return ERROR_OK;
  // 52-byte headers carry the three colour masks, 56 bytes and more the alpha mask as well.
  int count = h->info_size >= kAlphaMaskHeaderSize ? CHANNEL_COUNT : 3;
  if (size < 54 + 4 * size_t(count)) return header_cut();
  for (int c = 0; c < count; ++c) h->header_masks[c] = image_read_u32(b, 54 + 4 * size_t(c));
  return ERROR_OK;
}

// Bytes per row in the row buffer (one byte per pixel up to 8 bits), padded to 4.
int64_t row_size(const BmpHeader& h) { return ((int64_t{h.bits} + 7) / 8 * h.width + 3) & ~int64_t{3}; }

bool has_palette(const BmpHeader& h) { return h.bits <= 8; }
int32_t palette_entries(const BmpHeader& h) { return has_palette(h) ? 1 << h.bits : 0; }
int32_t palette_entry_size(const BmpHeader& h) { return h.info_size == kCoreHeaderSize ? 3 : 4; }

const char* compression_name(uint32_t compression) { return compression == BMP_BI_RLE8 ? "RLE8" : "RLE4"; }

// The header checks in their order; a negative height turns into top-down rows. Bit counts
// with no pixel layout, run-length codes of another bit count and sizes that a BMP's 32-bit
// fields cannot describe are refused here too, before anything is written.
int32_t check_header(BmpHeader* h) {
  if (h->planes > 1) return picture_fail(ERROR_FILE_IO, "unsupported BMP: %u planes", unsigned{h->planes});
  if (h->width <= 0) return picture_fail(ERROR_FILE_IO, "damaged BMP header: width %lld", (long long)h->width);
  if (h->height == 0) return picture_fail(ERROR_FILE_IO, "damaged BMP header: height 0");
  if (h->compression > BMP_BI_BITFIELDS) {
    return picture_fail(ERROR_FILE_IO, "unsupported BMP: compression %u", h->compression);
  }
  if (h->height < 0) {
    if (h->compression != BMP_BI_RGB && h->compression != BMP_BI_BITFIELDS) {
      return picture_fail(ERROR_FILE_IO, "unsupported BMP: top-down %s data", compression_name(h->compression));
    }
    h->height = -h->height;
    h->top_down = true;
  }
  switch (h->bits) {
    case 0: case 3: case 5: case 6: case 7:
      return picture_fail(ERROR_FILE_IO, "unsupported BMP: %u bits per pixel", unsigned{h->bits});
    default: break;
  }
  if ((h->compression == BMP_BI_RLE8 && h->bits != 8) || (h->compression == BMP_BI_RLE4 && h->bits != 4)) {
    return picture_fail(ERROR_FILE_IO, "unsupported BMP: %s with %u bits per pixel", compression_name(h->compression),
                        unsigned{h->bits});
  }
  int64_t size = row_size(*h);
  if (size > INT32_MAX || size * h->height > int64_t{UINT32_MAX}) {
    return picture_fail(ERROR_FILE_IO, "unsupported BMP: %lld x %lld pixels need more than 4 GiB", (long long)h->width,
                        (long long)h->height);
  }
  return ERROR_OK;
}

// Pixel data offset 0: the rows follow the info header and the palette.
int64_t pixel_offset(const BmpHeader& h) {
  if (h.pixel_offset != 0) return h.pixel_offset;
  return kFileHeaderSize + h.info_size + int64_t{palette_entries(h)} * palette_entry_size(h);
}

// Where the palette starts and how long it is; the masks of a short bit-field header follow it.
int64_t palette_offset(const BmpHeader& h) { return kFileHeaderSize + h.info_size; }
size_t palette_bytes(const BmpHeader& h) { return size_t(palette_entries(h)) * size_t(palette_entry_size(h)); }

// Fills the first 2^bits entries of the table as 0x00BBGGRR (six_bit: each component cut to
// its top 6 bits). Bytes past the end of the file read as all ones: an entry whose red byte is
// missing becomes 0xFFFFFFFF.
void read_palette(PlatformFile* file, const BmpHeader& h, bool six_bit, uint32_t (&table)[256]) {
  int32_t count = palette_entries(h), size = palette_entry_size(h);
  const uint8_t* bytes;
  size_t got = file_view(file, palette_offset(h), palette_bytes(h), &bytes, UINT64_MAX);
  for (int32_t i = 0; i < count; ++i) {
    size_t at = static_cast<size_t>(i * size);
    uint32_t entry = at + 2 < got ? (uint32_t{bytes[at]} << 16) | (uint32_t{bytes[at + 1]} << 8) | bytes[at + 2]
                                  : 0xFFFFFFFFu;
    table[i] = six_bit ? (entry >> 2) & 0x3F3F3F : entry;
  }
}

// The masks of the load: from the header (52 bytes and more), from the 12 bytes behind the info
// header and the palette (shorter bit-field headers), or fixed by the bit count.
int32_t choose_masks(PlatformFile* file, const BmpHeader& h, uint32_t (&masks)[CHANNEL_COUNT]) {
  if (h.compression == BMP_BI_BITFIELDS && h.info_size >= kMaskHeaderSize) {
    std::memcpy(masks, h.header_masks, sizeof masks);
  } else if (h.compression == BMP_BI_BITFIELDS) {
    const uint8_t* bytes;
    int64_t at = palette_offset(h) + int64_t(has_palette(h) ? palette_bytes(h) : 0);
    if (file_view(file, at, 12, &bytes) < 12) return picture_fail(ERROR_FILE_IO, "truncated: bit-field masks missing");
    for (int c = 0; c < 3; ++c) masks[c] = image_read_u32(bytes, 4 * size_t(c));
    masks[CHANNEL_ALPHA] = 0;
  } else if (h.bits > 16) {
    const uint32_t fixed[CHANNEL_COUNT] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    std::memcpy(masks, fixed, sizeof masks);
  } else {
    const uint32_t fixed[CHANNEL_COUNT] = {0x7C00, 0x3E0, 0x1F, 0};
    std::memcpy(masks, fixed, sizeof masks);
  }
  return ERROR_OK;
}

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
    return {pixel_offset(h), (packed + 3) & ~int64_t{3}, packed, (clip_width * h.bits + 7) / 8};
  }
  int64_t bytes = (int64_t{h.bits} + 7) / 8;
  return {pixel_offset(h), row_size(h), row_size(h), clip_width * bytes};
}

// Stored rows the file holds whole, counted from the first: the rows never read are judged by
// the file's length alone, as a read of each one would have judged them.
int64_t rows_present(const BmpHeader& h, const RowLayout& rows, int64_t length) {
  if (length - rows.offset < rows.needed) return 0;
  return std::min(h.height, (length - rows.offset - rows.needed) / rows.stride + 1);
}

int32_t rows_cut(int64_t present, int64_t height) {
  return picture_fail(ERROR_FILE_IO, "truncated: %lld of %lld rows present", (long long)present, (long long)height);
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
    return bmp_rle_read(file, pixel_offset(h), h.compression, h.height, t);
  }
  return read_rows(file, h, t, target);
}

// Under the screen lock (where the target has a screen): the palette goes out, the load's plan
// is made with the palette its index pixels take, the rows are read, and a load into the visible
// page marks every screen row (the presentation shows no half-delivered palette or page).
int32_t deliver_and_read(PlatformFile* file, const BmpHeader& h, const uint32_t (&table)[256], uint32_t* palette,
                         const uint32_t (&masks)[CHANNEL_COUNT], const PictureShape& shape, PictureTarget& target) {
  PictureTargetLock lock(target);
  picture_target_palette_deliver(target, table, palette_entries(h), palette);
  // Uncompressed rows of 1, 2 or 4 bits are read packed; run-length codes give one index a byte.
  const bool packed = h.bits < 8 && h.compression != BMP_BI_RLE4;
  const ConvertPlan plan = convert_plan_make({h.bits, packed}, shape.bytes_per_pixel, masks, target.palette);
  const BmpRowTarget rows{target.rows, static_cast<int32_t>(shape.clip_width), static_cast<int32_t>(shape.clip_height),
                          shape.bytes_per_pixel, &plan};
  int32_t result = read_pixels(file, h, rows, target);
  picture_target_rows_changed(target);
  return result;
}

// The file header, the info header and their checks, from the file's first bytes.
int32_t read_headers(PlatformFile* file, BmpHeader* h) {
  uint8_t head[kHeaderView] = {};
  if (int32_t e = parse_headers(head, view_headers(file, head), h)) return e;
  return check_header(h);
}

}  // namespace

int32_t bmp_read_geometry(PlatformFile* file, BmpGeometry* geometry) {
  BmpHeader h;
  if (int32_t e = read_headers(file, &h)) return e;
  *geometry = {h.width, h.height, h.bits, h.compression};
  return ERROR_OK;
}

int32_t bmp_read(PlatformFile* file, PictureTarget& target, uint32_t* palette, int32_t header_flag) {
  if (!target.screen && !target.detached) {
    return picture_fail(ERROR_ILLEGAL_FUNCTION_CALL, "a BMP needs an open screen");
  }

  BmpHeader h;
  if (int32_t e = read_headers(file, &h)) return e;

  // Behind the info header: the palette, then (short bit-field headers) the masks.
  uint32_t table[256] = {};
  if (has_palette(h)) read_palette(file, h, palette != nullptr, table);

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
  if (int32_t e = choose_masks(file, h, masks)) return e;
  if (int32_t e = convert_plan_check(h.bits, shape.bytes_per_pixel)) {
    if (e == ERROR_FILE_IO) return picture_fail(e, "unsupported BMP: %u bits per pixel", unsigned{h.bits});
    return picture_fail(e, "%u-bit pixels do not fit %d-byte pixels", unsigned{h.bits}, shape.bytes_per_pixel);
  }
  return deliver_and_read(file, h, table, palette, masks, shape, target);
}

}  // namespace bp
