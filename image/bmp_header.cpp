#include "image/bmp_header.h"

#include <cstring>

#include "core/runtime_error.h"
#include "image/image_buffer.h"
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

int32_t header_cut() { return picture_fail_as(ErrorCause::damaged, ERROR_FILE_IO, "truncated BMP header"); }

// The fields of the file header and the info header from the first bytes of the file, `size` of
// them; every field must lie within the file.
int32_t parse_headers(const uint8_t* b, size_t size, BmpHeader* h) {
  if (size < 2 || image_read_u16(b, 0) != kSignature)
    return picture_fail_as(ErrorCause::damaged, ERROR_FILE_IO, "neither a BMP nor a raw image file");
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
  if (h->info_size < 16)
    return picture_fail_as(ErrorCause::unsupported, ERROR_FILE_IO, "unsupported BMP: info header of %u bytes",
                           h->info_size);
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

int32_t palette_entry_size(const BmpHeader& h) { return h.info_size == kCoreHeaderSize ? 3 : 4; }

// Where the palette starts and how long it is; the masks of a short bit-field header follow it.
int64_t palette_offset(const BmpHeader& h) { return kFileHeaderSize + h.info_size; }
size_t palette_bytes(const BmpHeader& h) { return size_t(bmp_palette_entries(h)) * size_t(palette_entry_size(h)); }

const char* compression_name(uint32_t compression) { return compression == BMP_BI_RLE8 ? "RLE8" : "RLE4"; }

// The header checks in their order; a negative height turns into top-down rows. Bit counts
// with no pixel layout, run-length codes of another bit count and sizes that a BMP's 32-bit
// fields cannot describe are refused here too, before anything is written.
int32_t check_header(BmpHeader* h) {
  if (h->planes > 1)
    return picture_fail_as(ErrorCause::unsupported, ERROR_FILE_IO, "unsupported BMP: %u planes", unsigned{h->planes});
  if (h->width <= 0)
    return picture_fail_as(ErrorCause::damaged, ERROR_FILE_IO, "damaged BMP header: width %lld", (long long)h->width);
  if (h->height == 0) return picture_fail_as(ErrorCause::damaged, ERROR_FILE_IO, "damaged BMP header: height 0");
  if (h->compression > BMP_BI_BITFIELDS) {
    return picture_fail_as(ErrorCause::unsupported, ERROR_FILE_IO, "unsupported BMP: compression %u", h->compression);
  }
  if (h->height < 0) {
    if (h->compression != BMP_BI_RGB && h->compression != BMP_BI_BITFIELDS) {
      return picture_fail_as(ErrorCause::unsupported, ERROR_FILE_IO, "unsupported BMP: top-down %s data",
                             compression_name(h->compression));
    }
    h->height = -h->height;
    h->top_down = true;
  }
  switch (h->bits) {
    case 0: case 3: case 5: case 6: case 7:
      return picture_fail_as(ErrorCause::unsupported, ERROR_FILE_IO, "unsupported BMP: %u bits per pixel",
                             unsigned{h->bits});
    default: break;
  }
  if ((h->compression == BMP_BI_RLE8 && h->bits != 8) || (h->compression == BMP_BI_RLE4 && h->bits != 4)) {
    return picture_fail_as(ErrorCause::unsupported, ERROR_FILE_IO, "unsupported BMP: %s with %u bits per pixel",
                           compression_name(h->compression), unsigned{h->bits});
  }
  int64_t size = bmp_row_size(*h);
  if (size > INT32_MAX || size * h->height > int64_t{UINT32_MAX}) {
    return picture_fail_as(ErrorCause::unsupported, ERROR_FILE_IO,
                           "unsupported BMP: %lld x %lld pixels need more than 4 GiB", (long long)h->width,
                           (long long)h->height);
  }
  return ERROR_OK;
}

}  // namespace

int64_t bmp_row_size(const BmpHeader& h) { return ((int64_t{h.bits} + 7) / 8 * h.width + 3) & ~int64_t{3}; }

bool bmp_has_palette(const BmpHeader& h) { return h.bits <= 8; }
int32_t bmp_palette_entries(const BmpHeader& h) { return bmp_has_palette(h) ? 1 << h.bits : 0; }

int64_t bmp_pixel_offset(const BmpHeader& h) {
  if (h.pixel_offset != 0) return h.pixel_offset;
  return kFileHeaderSize + h.info_size + int64_t{bmp_palette_entries(h)} * palette_entry_size(h);
}

void bmp_palette_read(PlatformFile* file, const BmpHeader& h, bool six_bit, uint32_t (&table)[256]) {
  int32_t count = bmp_palette_entries(h), size = palette_entry_size(h);
  const uint8_t* bytes;
  size_t got = file_view(file, palette_offset(h), palette_bytes(h), &bytes, UINT64_MAX);
  for (int32_t i = 0; i < count; ++i) {
    size_t at = static_cast<size_t>(i * size);
    uint32_t entry = at + 2 < got ? (uint32_t{bytes[at]} << 16) | (uint32_t{bytes[at + 1]} << 8) | bytes[at + 2]
                                  : 0xFFFFFFFFu;
    table[i] = six_bit ? (entry >> 2) & 0x3F3F3F : entry;
  }
}

int32_t bmp_masks_choose(PlatformFile* file, const BmpHeader& h, uint32_t (&masks)[CHANNEL_COUNT]) {
  if (h.compression == BMP_BI_BITFIELDS && h.info_size >= kMaskHeaderSize) {
    std::memcpy(masks, h.header_masks, sizeof masks);
  } else if (h.compression == BMP_BI_BITFIELDS) {
    const uint8_t* bytes;
    int64_t at = palette_offset(h) + int64_t(bmp_has_palette(h) ? palette_bytes(h) : 0);
    if (file_view(file, at, 12, &bytes) < 12)
      return picture_fail_as(ErrorCause::damaged, ERROR_FILE_IO, "truncated: bit-field masks missing");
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

int32_t bmp_header_read(PlatformFile* file, BmpHeader* h) {
  uint8_t head[kHeaderView] = {};
  if (int32_t e = parse_headers(head, view_headers(file, head), h)) return e;
  return check_header(h);
}

}  // namespace bp
