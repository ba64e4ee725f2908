#include "image/bmp_read.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "app/runtime_error.h"
#include "image/bmp_rle.h"
#include "image/channel_convert.h"
#include "image/image_fit.h"
#include "screen/graphics_screen.h"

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
constexpr uint64_t kType7HeaderSize = 32;
constexpr uint64_t kLegacyHeaderSize = 4;

struct BmpHeader {
  uint16_t signature = 0;
  uint32_t pixel_offset = 0;
  uint32_t info_size = 0;
  int64_t width = 0, height = 0;
  uint16_t planes = 0, bits = 0;
  uint32_t compression = BMP_BI_RGB;
  uint32_t header_masks[CHANNEL_COUNT] = {};
  bool top_down = false;
};

// Clip and pixel size of the rows a load writes.
struct TargetShape {
  int64_t clip_width = 0, clip_height = 0;
  int32_t bytes_per_pixel = 0;
};

bool read_u16(PlatformFile* file, uint16_t* value) {
  uint8_t b[2];
  if (file_read(file, b, 2) != 2) return false;
  *value = static_cast<uint16_t>(b[0] | (b[1] << 8));
  return true;
}

bool read_u32(PlatformFile* file, uint32_t* value) {
  uint8_t b[4];
  if (file_read(file, b, 4) != 4) return false;
  *value = image_read_u32(b, 0);
  return true;
}

void store_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

int32_t read_file_header(PlatformFile* file, BmpHeader* h) {
  uint32_t file_size;
  uint16_t reserved;
  bool ok = read_u16(file, &h->signature) && read_u32(file, &file_size) && read_u16(file, &reserved) &&
            read_u16(file, &reserved) && read_u32(file, &h->pixel_offset) && read_u32(file, &h->info_size);
  return ok ? ERROR_OK : ERROR_FILE_IO;
}

int32_t read_core_header(PlatformFile* file, BmpHeader* h) {
  uint16_t width, height;
  if (!read_u16(file, &width) || !read_u16(file, &height) || !read_u16(file, &h->planes) ||
      !read_u16(file, &h->bits)) {
    return ERROR_FILE_IO;
  }
  h->width = width;  // widened without sign: never top-down
  h->height = height;
  return ERROR_OK;
}

int32_t read_info_header(PlatformFile* file, BmpHeader* h) {
  if (h->info_size == kCoreHeaderSize) return read_core_header(file, h);
  if (h->info_size < 16) return ERROR_FILE_IO;
  uint32_t width, height, image_size;
  if (!read_u32(file, &width) || !read_u32(file, &height) || !read_u16(file, &h->planes) ||
      !read_u16(file, &h->bits)) {
    return ERROR_FILE_IO;
  }
  h->width = static_cast<int32_t>(width);
  h->height = static_cast<int32_t>(height);
  if (h->info_size >= 20 && !read_u32(file, &h->compression)) return ERROR_FILE_IO;
  if (h->info_size >= 24 && !read_u32(file, &image_size)) return ERROR_FILE_IO;
  if (h->info_size < kMaskHeaderSize) return ERROR_OK;
  if (!file_seek(file, 16, FileOrigin::current)) return ERROR_FILE_IO;
  // 52-byte headers carry the three colour masks, 56 bytes and more the alpha mask as well.
  int count = h->info_size >= kAlphaMaskHeaderSize ? CHANNEL_COUNT : 3;
  for (int c = 0; c < count; ++c) {
    if (!read_u32(file, &h->header_masks[c])) return ERROR_FILE_IO;
  }
  return ERROR_OK;
}

// Bytes per row in the row buffer (one byte per pixel up to 8 bits), padded to 4.
int64_t row_size(const BmpHeader& h) { return ((int64_t{h.bits} + 7) / 8 * h.width + 3) & ~int64_t{3}; }

bool has_palette(const BmpHeader& h) { return h.bits <= 8; }
int32_t palette_entries(const BmpHeader& h) { return has_palette(h) ? 1 << h.bits : 0; }
int32_t palette_entry_size(const BmpHeader& h) { return h.info_size == kCoreHeaderSize ? 3 : 4; }

// The header checks in their order; a negative height turns into top-down rows. Bit counts
// with no pixel layout, run-length codes of another bit count and sizes that a BMP's 32-bit
// fields cannot describe are refused here too, before anything is written.
int32_t check_header(BmpHeader* h) {
  if (h->signature != kSignature || h->planes > 1 || h->width <= 0 || h->height == 0 ||
      h->compression > BMP_BI_BITFIELDS) {
    return ERROR_FILE_IO;
  }
  if (h->height < 0) {
    if (h->compression != BMP_BI_RGB && h->compression != BMP_BI_BITFIELDS) return ERROR_FILE_IO;
    h->height = -h->height;
    h->top_down = true;
  }
  switch (h->bits) {
    case 0: case 3: case 5: case 6: case 7: return ERROR_FILE_IO;
    default: break;
  }
  if ((h->compression == BMP_BI_RLE8 && h->bits != 8) || (h->compression == BMP_BI_RLE4 && h->bits != 4)) {
    return ERROR_FILE_IO;
  }
  int64_t size = row_size(*h);
  if (size > INT32_MAX || size * h->height > int64_t{UINT32_MAX}) return ERROR_FILE_IO;
  return ERROR_OK;
}

// Pixel data offset 0: the rows follow the info header and the palette.
int64_t pixel_offset(const BmpHeader& h) {
  if (h.pixel_offset != 0) return h.pixel_offset;
  return kFileHeaderSize + h.info_size + int64_t{palette_entries(h)} * palette_entry_size(h);
}

// Fills the first 2^bits entries of the table as 0x00BBGGRR (six_bit: each component cut to
// its top 6 bits). Bytes past the end of the file read as all ones: an entry whose red byte is
// missing becomes 0xFFFFFFFF.
void read_palette(PlatformFile* file, const BmpHeader& h, bool six_bit, uint32_t (&table)[256]) {
  int32_t count = palette_entries(h), size = palette_entry_size(h);
  uint8_t bytes[256 * 4];
  size_t got = file_read(file, bytes, static_cast<size_t>(count * size));
  for (int32_t i = 0; i < count; ++i) {
    size_t at = static_cast<size_t>(i * size);
    uint32_t entry = at + 2 < got ? (uint32_t{bytes[at]} << 16) | (uint32_t{bytes[at + 1]} << 8) | bytes[at + 2]
                                  : 0xFFFFFFFFu;
    table[i] = six_bit ? (entry >> 2) & 0x3F3F3F : entry;
  }
}

// An ImageHeader already there: its pixel size must be one the converters write, and its rows
// must neither overlap nor reach past the memory the buffer is known to have.
int32_t target_type7(const ImageBuffer* destination, ImageCapacity capacity, const BmpHeader& h, TargetShape* out) {
  if (!image_fits(capacity, {kType7HeaderSize})) return ERROR_ILLEGAL_FUNCTION_CALL;
  const ImageGeometry g = image_geometry(destination, 0);
  if (g.bytes_per_pixel != 1 && g.bytes_per_pixel != 2 && g.bytes_per_pixel != 4) return ERROR_ILLEGAL_FUNCTION_CALL;
  if (g.pitch == 0 || g.pitch < g.width * g.bytes_per_pixel ||
      !image_fits(capacity, image_rows_span(kType7HeaderSize, g.height, g.pitch))) {
    return ERROR_ILLEGAL_FUNCTION_CALL;
  }
  *out = {std::min(h.width, g.width), std::min(h.height, g.height), static_cast<int32_t>(g.bytes_per_pixel)};
  return ERROR_OK;
}

// A LegacyImageHeader of 1, 2 or 4 bytes: its rows are spaced by the screen's pixel size, so it
// must have that size.
int32_t target_legacy(const ImageBuffer* destination, ImageCapacity capacity, int32_t screen_bytes,
                      const BmpHeader& h, TargetShape* out) {
  const ImageGeometry g = image_geometry(destination, legacy_bytes_per_pixel(destination));
  if (g.bytes_per_pixel != screen_bytes ||
      !image_fits(capacity, image_rows_span(kLegacyHeaderSize, g.height, g.width * g.bytes_per_pixel))) {
    return ERROR_ILLEGAL_FUNCTION_CALL;
  }
  *out = {std::min(h.width, g.width), std::min(h.height, g.height), static_cast<int32_t>(g.bytes_per_pixel)};
  return ERROR_OK;
}

// A block without a usable header gets one sized by the picture, in the screen's pixel size;
// the block's size must be known and hold the header and every row.
int32_t target_new_header(uint8_t* destination, ImageCapacity capacity, int32_t header_flag, int32_t screen_bytes,
                          const BmpHeader& h, TargetShape* out) {
  if (header_flag) {
    int64_t pitch = image_pitch(h.width, screen_bytes);
    if (pitch > UINT32_MAX ||
        !image_fits(capacity, image_rows_span(kType7HeaderSize, h.height, pitch), UnknownCapacity::refused)) {
      return ERROR_ILLEGAL_FUNCTION_CALL;
    }
    store_u32(destination, IMAGE_TYPE_7);
    store_u32(destination + 4, static_cast<uint32_t>(screen_bytes));
    store_u32(destination + 8, static_cast<uint32_t>(h.width));
    store_u32(destination + 12, static_cast<uint32_t>(h.height));
    store_u32(destination + 16, static_cast<uint32_t>(pitch));  // the 12 reserved bytes stay as they are
    *out = {h.width, h.height, screen_bytes};
    return ERROR_OK;
  }
  int64_t width = h.width & 0x1FFF, height = h.height & 0xFFFF;
  if (!image_fits(capacity, image_rows_span(kLegacyHeaderSize, height, width * screen_bytes),
                  UnknownCapacity::refused)) {
    return ERROR_ILLEGAL_FUNCTION_CALL;
  }
  auto format = static_cast<uint32_t>(width * 8 + (screen_bytes & 7));
  destination[0] = static_cast<uint8_t>(format);
  destination[1] = static_cast<uint8_t>(format >> 8);
  destination[2] = static_cast<uint8_t>(height);
  destination[3] = static_cast<uint8_t>(height >> 8);
  *out = {width, height, screen_bytes};
  return ERROR_OK;
}

int32_t target_choose(const PictureTarget& target, int32_t header_flag, const BmpHeader& h, TargetShape* out) {
  if (!target.buffer) {
    *out = {std::min(h.width, target.clip_width), std::min(h.height, target.clip_height), target.bytes_per_pixel};
    return ERROR_OK;
  }
  const ImageCapacity capacity = image_fit_capacity(target.buffer, target.stated_size, CapacityFallback::unknown);
  if (!image_fits(capacity, {kLegacyHeaderSize})) return ERROR_ILLEGAL_FUNCTION_CALL;  // not even a first word
  if (image_is_type7(target.buffer)) return target_type7(target.buffer, capacity, h, out);
  int32_t screen_bytes = target.screen->bytes_per_pixel;
  uint32_t legacy_bytes = legacy_bytes_per_pixel(target.buffer);
  if (legacy_bytes == 1 || legacy_bytes == 2 || legacy_bytes == 4) {
    return target_legacy(target.buffer, capacity, screen_bytes, h, out);
  }
  return target_new_header(static_cast<uint8_t*>(target.writable), capacity, header_flag, screen_bytes, h, out);
}

// The masks of the load: from the header (52 bytes and more), from the 12 bytes where the file
// stands (shorter bit-field headers), or fixed by the bit count.
int32_t choose_masks(PlatformFile* file, const BmpHeader& h, uint32_t (&masks)[CHANNEL_COUNT]) {
  if (h.compression == BMP_BI_BITFIELDS && h.info_size >= kMaskHeaderSize) {
    std::memcpy(masks, h.header_masks, sizeof masks);
  } else if (h.compression == BMP_BI_BITFIELDS) {
    for (int c = 0; c < 3; ++c) {
      if (!read_u32(file, &masks[c])) return ERROR_FILE_IO;
    }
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

// Row buffers are sized by the header's width: the file must hold the first row before one is
// allocated, so a bogus width in a short file never turns into a large allocation.
bool file_holds(PlatformFile* file, int64_t offset, int64_t bytes) {
  int64_t length = file_length(file);
  return length < 0 || length - offset >= bytes;
}

int64_t row_index(const BmpHeader& h, int64_t i) { return h.top_down ? i : h.height - 1 - i; }

int32_t read_whole_rows(PlatformFile* file, const BmpHeader& h, const BmpRowTarget& t) {
  auto size = static_cast<size_t>(row_size(h));
  if (!file_holds(file, pixel_offset(h), static_cast<int64_t>(size))) return ERROR_FILE_IO;
  std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[size + 1]);
  if (!row) return ERROR_FILE_IO;
  for (int64_t i = 0; i < h.height; ++i) {
    if (file_read(file, row.get(), size) != size) return ERROR_FILE_IO;
    int64_t y = row_index(h, i);
    if (y < t.clip_height) t.converter(row.get(), t.rows[y], t.clip_width, *t.tables);
  }
  return ERROR_OK;
}

// Rows of 1, 2 or 4 bits: pixel bytes (leftmost pixel in the top bits) and the pad to 4 bytes
// in one read, where only the pad may come short; the clip width is converted straight from the
// packed bytes.
int32_t read_packed_rows(PlatformFile* file, const BmpHeader& h, const BmpRowTarget& t) {
  auto packed_size = static_cast<size_t>((h.width * h.bits + 7) / 8);
  size_t stored_size = (packed_size + 3) & ~size_t{3};
  RowConverter convert_packed = row_converter_packed(h.bits, t.bytes_per_pixel);
  if (!file_holds(file, pixel_offset(h), static_cast<int64_t>(packed_size))) return ERROR_FILE_IO;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[stored_size]);
  if (!buffer) return ERROR_FILE_IO;
  for (int64_t i = 0; i < h.height; ++i) {
    if (file_read(file, buffer.get(), stored_size) < packed_size) return ERROR_FILE_IO;
    int64_t y = row_index(h, i);
    if (y >= t.clip_height) continue;
    convert_packed(buffer.get(), t.rows[y], t.clip_width, *t.tables);
  }
  return ERROR_OK;
}

int32_t read_pixels(PlatformFile* file, const BmpHeader& h, const BmpRowTarget& t) {
  if (!file_seek(file, pixel_offset(h), FileOrigin::start)) return ERROR_FILE_IO;
  if (h.compression == BMP_BI_RLE8 || h.compression == BMP_BI_RLE4) {
    return bmp_rle_read(file, h.compression, h.height, t);
  }
  return h.bits < 8 ? read_packed_rows(file, h, t) : read_whole_rows(file, h, t);
}

void deliver_palette(const uint32_t (&table)[256], int32_t count, uint32_t* palette, GraphicsScreen* screen) {
  size_t bytes = static_cast<size_t>(count) * sizeof table[0];
  if (palette) {
    if (bytes) std::memcpy(palette, table, bytes);
    return;
  }
  if (bytes) std::memcpy(screen->device_palette, table, bytes);
  palette_apply();
}

// Under the screen lock: the palette goes out, the rows are read, and a load into the visible
// page marks every screen row (the presentation shows no half-delivered palette or page).
int32_t deliver_and_read(PlatformFile* file, const BmpHeader& h, const uint32_t (&table)[256], uint32_t* palette,
                         const BmpRowTarget& rows, const PictureTarget& target) {
  ScreenLockGuard lock;
  deliver_palette(table, palette_entries(h), palette, target.screen);
  int32_t result = read_pixels(file, h, rows);
  if (target.visible_page) screen_mark_rows(target.screen, 0, target.screen->height - 1);
  return result;
}

// The file header, the info header and their checks, from where the file stands at its start.
int32_t read_headers(PlatformFile* file, BmpHeader* h) {
  if (int32_t e = read_file_header(file, h)) return e;
  if (int32_t e = read_info_header(file, h)) return e;
  return check_header(h);
}

}  // namespace

int32_t bmp_read_geometry(PlatformFile* file, BmpGeometry* geometry) {
  if (!file_seek(file, 0, FileOrigin::start)) return ERROR_FILE_IO;
  BmpHeader h;
  if (int32_t e = read_headers(file, &h)) return e;
  *geometry = {h.width, h.height, h.bits, h.compression};
  return ERROR_OK;
}

int32_t bmp_read(PlatformFile* file, PictureTarget& target, uint32_t* palette, int32_t header_flag) {
  if (!file_seek(file, 0, FileOrigin::start)) return ERROR_FILE_IO;
  if (!target.screen) return ERROR_ILLEGAL_FUNCTION_CALL;

  BmpHeader h;
  if (int32_t e = read_headers(file, &h)) return e;

  // Behind the info header: the palette, then (short bit-field headers) the masks.
  if (!file_seek(file, kFileHeaderSize + h.info_size, FileOrigin::start)) return ERROR_FILE_IO;
  uint32_t table[256] = {};
  if (has_palette(h)) read_palette(file, h, palette != nullptr, table);

  TargetShape shape;
  if (int32_t e = target_choose(target, header_flag, h, &shape)) return e;
  picture_target_select(&target);  // stays the thread's target whatever happens next
  // A header whose rows the drawing context could not lay out has no rows to write into.
  if (!target.rows || target.row_count < shape.clip_height) return ERROR_ILLEGAL_FUNCTION_CALL;

  uint32_t masks[CHANNEL_COUNT] = {};
  if (int32_t e = choose_masks(file, h, masks)) return e;
  RowConverter converter = nullptr;
  if (int32_t e = row_converter_choose(h.bits, shape.bytes_per_pixel, &converter)) return e;
  const ChannelTables tables = analyse_masks(masks[0], masks[1], masks[2], masks[3], target.palette);
  converter = row_converter_specialise(converter, tables);

  const BmpRowTarget rows{target.rows, static_cast<int32_t>(shape.clip_width), static_cast<int32_t>(shape.clip_height),
                          shape.bytes_per_pixel, converter, &tables};
  return deliver_and_read(file, h, table, palette, rows, target);
}

}  // namespace bp
