// BMP output, uncompressed, rows bottom-up. The source is read in place; rows are built side by
// side into one block buffer (by the vector kernels), which goes out in one write per block of rows.
//
// File header and info header, 54 bytes, little-endian:
//   +0  'B' 'M'        +2  u32 file size        +6  u32 reserved (0)   +10 u32 pixel data offset
//   +14 u32 info size (40)   +18 i32 width   +22 i32 height (positive: bottom-up)
//   +26 u16 planes (1) +28 u16 bits per pixel (8 or 24)   +30 u32 compression (0)
//   +34 u32 image size +38 i32 x pixels per metre   +42 i32 y pixels per metre
//   +46 u32 colours used   +50 u32 important colours (256 for 8 bits, else 0)
// Palette, 8 bits only: 256 entries of blue, green, red, 0. Rows are padded to 4 bytes.
#include "image/bmp_write.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>

#include "core/runtime_error.h"
#include "image/byte_order.h"
#include "image/convert_kernels.h"
#include "image/image_fit.h"
#include "image/picture_reason.h"
#include "platform/memory.h"

namespace bp {

namespace {

constexpr uint32_t kPixelsPerMetre = 2834;  // about 72 per inch
constexpr size_t kHeaderBytes = 54;
constexpr size_t kPaletteBytes = 256 * 4;
// Rows go out in blocks of about this many bytes (at least one row each): well above what the
// file gathers before a write, so a block goes to the system straight from here, not copied.
constexpr size_t kBlockBytes = 256 * 1024;

// Gives a row block back to the memory layer, which keeps it for the next save.
struct BlockRelease {
  size_t bytes;
  void operator()(uint8_t* block) const { memory_release(block, bytes); }
};

// Builds one file row from one source row; `copy` bytes may be taken from the source row.
using RowFn = void (*)(uint8_t* out, const uint8_t* in, size_t width, size_t copy);

void row_indexed(uint8_t* out, const uint8_t* in, size_t, size_t copy) { std::memcpy(out, in, copy); }

void row_565(uint8_t* out, const uint8_t* in, size_t width, size_t) {
  convert_565_to_bgr24(in, out, int32_t(width));
}

void row_8888(uint8_t* out, const uint8_t* in, size_t width, size_t) {
  convert_32_to_bgr24(in, out, int32_t(width));
}

// What a source of one pixel size becomes in the file.
struct OutputFormat {
  uint16_t bits;            // bits per pixel written
  bool palette;             // 256 palette entries follow the header
  uint32_t bytes_per_pixel; // row size: width times this, rounded up to 4
  bool whole_row;           // the row writer copies the source row itself, slack included
  bool alpha_on_pad;        // the last pixel's fourth byte lands on a row's first pad byte
  RowFn row;                // null: no conversion, every row is a write of nothing
};

// By the source's bytes per pixel. Sizes with no pixel format get the header of 24-bit output.
constexpr OutputFormat kNoConversion = {24, false, 3, false, false, nullptr};
constexpr OutputFormat kFormats[] = {
    kNoConversion,
    {8, true, 1, true, false, row_indexed},
    {24, false, 3, false, false, row_565},
    kNoConversion,
    {24, false, 3, false, true, row_8888},
};

const OutputFormat& output_format(uint64_t bytes_per_pixel) {
  return bytes_per_pixel < std::size(kFormats) ? kFormats[bytes_per_pixel] : kNoConversion;
}

struct Source {
  const uint8_t* first_row = nullptr;
  uint64_t width = 0, height = 0, bytes_per_pixel = 0, pitch = 0;
  const OutputFormat* format = &kNoConversion;
};

uint64_t row_size(const Source& s) { return (s.width * s.format->bytes_per_pixel + 3) & ~uint64_t{3}; }

uint64_t pixel_offset(const Source& s) { return kHeaderBytes + (s.format->palette ? kPaletteBytes : 0); }

// Bytes of a source row that the row writer reads.
uint64_t row_read(const Source& s) {
  if (!s.format->row) return 0;
  return s.format->whole_row ? std::min(s.pitch, row_size(s)) : s.width * s.bytes_per_pixel;
}

// Bytes of a file row that the row writer fills; the rest are pad bytes, 0.
uint64_t row_filled(const Source& s) {
  return s.format->whole_row ? row_read(s) : s.width * s.format->bytes_per_pixel;
}

Source make_source(const uint8_t* first_row, int64_t width, int64_t height, int64_t bytes_per_pixel, int64_t pitch) {
  return {first_row, uint64_t(width), uint64_t(height), uint64_t(bytes_per_pixel), uint64_t(pitch),
          &output_format(uint64_t(bytes_per_pixel))};
}

int32_t source_geometry(const PictureTarget& target, const uint32_t* palette, Source* out) {
  Source& s = *out;
  SourceGeometry g;
  if (!picture_source_geometry(target, &g)) return ERROR_ILLEGAL_FUNCTION_CALL;
  s = make_source(g.first_row, g.width, g.height, g.bytes_per_pixel, g.pitch);
  // Headers may come from files: never read past memory the library knows the size of.
  if (target.buffer && !source_rows_fit(target.buffer, target.stated_size, g, row_read(s))) {
    return ERROR_ILLEGAL_FUNCTION_CALL;
  }
  if (s.format->palette && !palette && !picture_target_has_palette(target)) return ERROR_ILLEGAL_FUNCTION_CALL;
  // Sizes a BMP header cannot hold (width and height are signed, the file size 32-bit).
  if (s.width > INT32_MAX || s.height > INT32_MAX) return ERROR_ILLEGAL_FUNCTION_CALL;
  if (pixel_offset(s) + row_size(s) * s.height > UINT32_MAX) return ERROR_ILLEGAL_FUNCTION_CALL;
  return ERROR_OK;
}

bool write_header(PlatformFile* file, const Source& s) {
  const OutputFormat& f = *s.format;
  auto offset = uint32_t(pixel_offset(s));
  auto image_size = uint32_t(row_size(s) * s.height);
  uint32_t colours = f.palette ? 256 : 0;
  uint8_t h[kHeaderBytes] = {'B', 'M'};
  store_le32(h + 2, offset + image_size);
  store_le32(h + 10, offset);
  store_le32(h + 14, 40);
  store_le32(h + 18, uint32_t(s.width));
  store_le32(h + 22, uint32_t(s.height));
  store_le16(h + 26, 1);
  store_le16(h + 28, f.bits);
  store_le32(h + 34, image_size);
  store_le32(h + 38, kPixelsPerMetre);
  store_le32(h + 42, kPixelsPerMetre);
  store_le32(h + 46, colours);
  store_le32(h + 50, colours);
  return file_write(file, h, sizeof h) == sizeof h;
}

// A caller's entries hold 6-bit components (each shifted up by 2, cut to 8 bits); the target's
// own (the device palette, read under the screen lock) hold 8-bit ones.
bool write_palette(PlatformFile* file, const uint32_t* palette, const PictureTarget& target) {
  uint8_t bytes[kPaletteBytes];
  uint32_t own[256];
  if (!palette) picture_target_palette_copy(target, own);
  {
    const uint32_t* entries = palette ? palette : own;
    uint32_t shift = palette ? 2 : 0;
    for (size_t i = 0; i < 256; ++i) {
      uint32_t v = entries[i];
      bytes[4 * i] = uint8_t(((v >> 16) & 0xFF) << shift);
      bytes[4 * i + 1] = uint8_t(((v >> 8) & 0xFF) << shift);
      bytes[4 * i + 2] = uint8_t((v & 0xFF) << shift);
      bytes[4 * i + 3] = 0;
    }
  }
  return file_write(file, bytes, sizeof bytes) == sizeof bytes;
}

void prefetch_row(const uint8_t* row, size_t bytes) {
  for (size_t at = 0; at < bytes; at += 64) __builtin_prefetch(row + at);
}

}  // namespace

int32_t bmp_write_check(const PictureTarget& source, const uint32_t* palette) {
  Source s;
  return source_geometry(source, palette, &s);
}

int32_t bmp_write(PlatformFile* file, const PictureTarget& source, const uint32_t* palette) {
  Source s;
  if (int32_t refusal = source_geometry(source, palette, &s)) return refusal;
  if (!write_header(file, s)) return ERROR_FILE_IO;
  if (s.format->palette && !write_palette(file, palette, source)) return ERROR_FILE_IO;
  if (s.height == 0) return ERROR_OK;

  RowFn convert = s.format->row;
  if (!convert)
    return picture_fail_as(ErrorCause::unsupported, ERROR_FILE_IO, "no BMP pixel format for %llu bytes per pixel",
                           (unsigned long long)s.bytes_per_pixel);
  // A row of nothing (a width of 0) is a failed write, as for any other write of zero bytes.
  auto size = size_t(row_size(s));
  if (size == 0) return picture_fail_as(ErrorCause::bad_argument, ERROR_FILE_IO, "no BMP rows for a width of 0");
  auto copy = size_t(row_read(s));
  auto filled = size_t(row_filled(s));
  const bool alpha_on_pad = s.format->alpha_on_pad;
  // Blocks of equal row counts, so that the last one is no smaller than the others need be.
  const uint64_t most = std::max<size_t>(1, kBlockBytes / size);
  const uint64_t blocks = (s.height + most - 1) / most;
  const auto per_block = size_t((s.height + blocks - 1) / blocks);
  // Every byte of a row is written before it goes out, so the block may be a reused one.
  const size_t block_bytes = per_block * size;
  std::unique_ptr<uint8_t, BlockRelease> block(static_cast<uint8_t*>(memory_allocate(block_bytes)), {block_bytes});
  if (!block) return picture_fail_as(ErrorCause::no_memory, ERROR_FILE_IO, "out of memory");

  for (uint64_t y = s.height; y > 0;) {
    size_t rows = size_t(std::min<uint64_t>(per_block, y));
    {
      PictureTargetLock lock(source);
      for (size_t r = 0; r < rows; ++r) {
        --y;
        uint8_t* row = block.get() + r * size;
        const uint8_t* from = s.first_row + y * s.pitch;
        // Rows go bottom-up, against the hardware's stream detection: fetch the next one early.
        if (y > 0) prefetch_row(from - s.pitch, copy);
        convert(row, from, size_t(s.width), copy);
        std::memset(row + filled, 0, size - filled);
        // The file keeps the last pixel's fourth byte on the first pad byte (whole-word stores).
        if (alpha_on_pad && filled < size) row[filled] = from[copy - 1];
      }
    }
    if (file_write(file, block.get(), rows * size) != rows * size) return ERROR_FILE_IO;
  }
  return ERROR_OK;
}

}  // namespace bp
