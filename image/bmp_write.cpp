// BMP output, uncompressed, rows bottom-up. The source is read in place; one row buffer serves
// every row and each row goes out in one write.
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
#include <memory>
#include <new>

#include "app/runtime_error.h"
#include "image/image_fit.h"
#include "screen/graphics_screen.h"

namespace bp {

namespace {

constexpr uint32_t kPixelsPerMetre = 2834;  // about 72 per inch
constexpr size_t kHeaderBytes = 54;
constexpr size_t kPaletteBytes = 256 * 4;
// The row buffer's spare bytes: a 4-byte store of the last pixel reaches one byte past its three.
constexpr size_t kRowSpare = 15;

struct Source {
  const uint8_t* first_row = nullptr;
  uint64_t width = 0, height = 0, bytes_per_pixel = 0, pitch = 0;
};

// Builds one file row from one source row; `copy` bytes may be taken from the source row.
using RowFn = void (*)(uint8_t* out, const uint8_t* in, size_t width, size_t copy);

void row_indexed(uint8_t* out, const uint8_t* in, size_t, size_t copy) { std::memcpy(out, in, copy); }

// 5-6-5 widened by repeating each channel's top bits, so 0x1F and 0x3F become 0xFF.
void row_565(uint8_t* out, const uint8_t* in, size_t width, size_t) {
  for (size_t x = 0; x < width; ++x, out += 3) {
    uint32_t p = in[2 * x] | (uint32_t{in[2 * x + 1]} << 8);
    uint32_t b = p & 0x1F, g = (p >> 5) & 0x3F, r = p >> 11;
    out[0] = uint8_t((b << 3) | (b >> 2));
    out[1] = uint8_t((g << 2) | (g >> 4));
    out[2] = uint8_t((r << 3) | (r >> 2));
  }
}

// Whole words at 3-byte steps: each store's alpha byte is overwritten by the next pixel, and the
// last one lands in the row's first pad byte (or the spare bytes).
void row_8888(uint8_t* out, const uint8_t* in, size_t width, size_t) {
  for (size_t x = 0; x < width; ++x) std::memcpy(out + 3 * x, in + 4 * x, 4);
}

RowFn row_routine(uint64_t bytes_per_pixel) {
  switch (bytes_per_pixel) {
    case 1: return row_indexed;
    case 2: return row_565;
    case 4: return row_8888;
    default: return nullptr;  // no conversion: such rows are writes of nothing
  }
}

uint64_t row_size(const Source& s) {
  return s.bytes_per_pixel == 1 ? (s.width + 3) & ~uint64_t{3} : (3 * s.width + 3) & ~uint64_t{3};
}

// Bytes of a source row that the row routine reads.
uint64_t row_read(const Source& s) {
  switch (s.bytes_per_pixel) {
    case 1: return std::min(s.pitch, row_size(s));
    case 2: case 4: return s.width * s.bytes_per_pixel;
    default: return 0;
  }
}

int32_t source_geometry(const PictureTarget& target, const uint32_t* palette, Source* out) {
  const GraphicsScreen* screen = target.screen;
  const ImageBuffer* source = target.buffer;
  Source& s = *out;
  if (!source) {
    if (!screen) return ERROR_ILLEGAL_FUNCTION_CALL;
    s.first_row = target.work_page;
    s.width = uint64_t(target.clip_width);
    s.height = uint64_t(target.clip_height);
    s.bytes_per_pixel = uint64_t(target.bytes_per_pixel);
    s.pitch = uint64_t(target.pitch);
  } else {
    const auto* bytes = static_cast<const uint8_t*>(source);
    // A legacy header without a pixel size of its own takes the screen's.
    uint32_t legacy = legacy_bytes_per_pixel(source);
    if (!image_is_type7(source) && legacy == 0) {
      if (!screen) return ERROR_ILLEGAL_FUNCTION_CALL;  // nothing tells the pixel size
      legacy = uint32_t(screen->bytes_per_pixel);
    }
    const ImageGeometry g = image_geometry(source, legacy);
    uint64_t header = uint64_t(g.header_size);
    s.bytes_per_pixel = uint64_t(g.bytes_per_pixel);
    s.width = uint64_t(g.width);
    s.height = uint64_t(g.height);
    s.pitch = uint64_t(g.pitch);
    s.first_row = bytes + header;
    // Headers may come from files: never read past memory the library knows the size of.
    const ImageCapacity capacity = image_fit_capacity(source, target.stated_size, CapacityFallback::unknown);
    if (!image_fits(capacity, {header, s.height, s.pitch, row_read(s)})) return ERROR_ILLEGAL_FUNCTION_CALL;
  }
  if (s.bytes_per_pixel == 1 && !palette && !screen) return ERROR_ILLEGAL_FUNCTION_CALL;
  // Sizes a BMP header cannot hold (width and height are signed, the file size 32-bit).
  uint64_t offset = s.bytes_per_pixel == 1 ? kHeaderBytes + kPaletteBytes : kHeaderBytes;
  if (s.width > INT32_MAX || s.height > INT32_MAX) return ERROR_ILLEGAL_FUNCTION_CALL;
  if (offset + row_size(s) * s.height > UINT32_MAX) return ERROR_ILLEGAL_FUNCTION_CALL;
  return ERROR_OK;
}

void put_u16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put_u32(uint8_t* p, uint32_t v) {
  put_u16(p, v);
  put_u16(p + 2, v >> 16);
}

bool write_header(PlatformFile* file, const Source& s) {
  bool indexed = s.bytes_per_pixel == 1;
  auto offset = uint32_t(indexed ? kHeaderBytes + kPaletteBytes : kHeaderBytes);
  auto image_size = uint32_t(row_size(s) * s.height);
  uint8_t h[kHeaderBytes] = {'B', 'M'};
  put_u32(h + 2, offset + image_size);
  put_u32(h + 10, offset);
  put_u32(h + 14, 40);
  put_u32(h + 18, uint32_t(s.width));
  put_u32(h + 22, uint32_t(s.height));
  put_u16(h + 26, 1);
  put_u16(h + 28, indexed ? 8 : 24);
  put_u32(h + 34, image_size);
  put_u32(h + 38, kPixelsPerMetre);
  put_u32(h + 42, kPixelsPerMetre);
  put_u32(h + 46, indexed ? 256 : 0);
  put_u32(h + 50, indexed ? 256 : 0);
  return file_write(file, h, sizeof h) == sizeof h;
}

// A caller's entries hold 6-bit components (each shifted up by 2, cut to 8 bits); the device
// palette's hold 8-bit ones and are read under the screen lock.
bool write_palette(PlatformFile* file, const uint32_t* palette, const GraphicsScreen* screen) {
  uint8_t bytes[kPaletteBytes];
  {
    ScreenLockGuard lock;
    const uint32_t* entries = palette ? palette : screen->device_palette;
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

}  // namespace

int32_t bmp_write_check(const PictureTarget& source, const uint32_t* palette) {
  Source s;
  return source_geometry(source, palette, &s);
}

int32_t bmp_write(PlatformFile* file, const PictureTarget& source, const uint32_t* palette) {
  Source s;
  if (int32_t refusal = source_geometry(source, palette, &s)) return refusal;
  if (!write_header(file, s)) return ERROR_FILE_IO;
  if (s.bytes_per_pixel == 1 && !write_palette(file, palette, source.screen)) return ERROR_FILE_IO;
  if (s.height == 0) return ERROR_OK;

  RowFn convert = row_routine(s.bytes_per_pixel);
  if (!convert) return ERROR_FILE_IO;
  auto size = size_t(row_size(s));
  auto copy = size_t(row_read(s));
  std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[size + kRowSpare]());
  if (!row) return ERROR_FILE_IO;

  for (uint64_t y = s.height; y-- > 0;) {
    {
      ScreenLockGuard lock;
      convert(row.get(), s.first_row + y * s.pitch, size_t(s.width), copy);
    }
    // A row of nothing (a width of 0) is a failed write, as for any other write of zero bytes.
    if (size == 0 || file_write(file, row.get(), size) != size) return ERROR_FILE_IO;
  }
  return ERROR_OK;
}

}  // namespace bp
