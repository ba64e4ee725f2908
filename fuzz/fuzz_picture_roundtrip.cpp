// Loads any input into type-7 buffers of 1, 2 and 4 bytes per pixel, saves each as a raw file
// and as a BMP, loads both back and stops where what must hold does not:
//   raw: the file is 0xFE, the length, then the buffer's bytes (header included), and loading it
//        into a fresh buffer of the same size gives those bytes back;
//   BMP: 8 bits with a palette for 1-byte pixels, 24 otherwise. Loaded back into a buffer of the
//        same pixel size it gives the same indices (the palette in 6-bit form), the same 5-6-5
//        values (the widening repeats each channel's top bits, which narrowing takes back), and
//        for 4-byte pixels the same colours with alpha 0xFF (alpha is not stored).
// The buffers hold whatever the load left, also a header that a raw file stored.
#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/runtime_error.h"
#include "fuzz_support.h"

using namespace bp;

namespace {

using fuzz::Buffer;

// A buffer of the picture's size for a BMP (at most 64 x 64, so runs stay fast), else 40 x 30,
// room for raw files of a few kilobytes.
void buffer_size(const uint8_t* data, size_t size, int32_t* width, int32_t* height) {
  *width = 40, *height = 30;
  if (size < 26 || data[0] != 'B' || data[1] != 'M') return;
  bool core = image_read_u32(data, 14) == 12;
  int64_t w = core ? image_read_u16(data, 18) : static_cast<int32_t>(image_read_u32(data, 18));
  int64_t h = core ? image_read_u16(data, 20) : static_cast<int32_t>(image_read_u32(data, 22));
  *width = static_cast<int32_t>(std::clamp<int64_t>(w, 1, 64));
  *height = static_cast<int32_t>(std::clamp<int64_t>(h < 0 ? -h : h, 1, 64));
}

// The buffer as the BMP writer reads it: a legacy header without a pixel size takes the
// screen's (4 bytes).
ImageGeometry writer_view(const ImageBuffer* image) {
  uint32_t legacy = legacy_bytes_per_pixel(image);
  return image_geometry(image, !image_is_type7(image) && legacy == 0 ? 4 : legacy);
}

const uint8_t* pixel_at(const ImageBuffer* image, const ImageGeometry& g, int64_t x, int64_t y) {
  return static_cast<const uint8_t*>(image) + g.header_size + y * g.pitch + x * g.bytes_per_pixel;
}

void check_raw(const ImageBuffer* image, int32_t width, int32_t height, int32_t depth) {
  int32_t w, h, bytes, pitch, total;
  const uint8_t* pixels;
  image_info(image, &w, &h, &bytes, &pitch, &pixels, &total);
  if (!pixels) return;  // first word 0: no image to save
  auto size = static_cast<uint32_t>(total);
  const std::string path = fuzz::work_folder().file("roundtrip.bsv");
  // A stored header is taken only when it describes memory the buffer has.
  if (size > image_capacity(image)) fuzz::fail("a %u-byte image in a buffer of %" PRId64 " bytes", size, image_capacity(image));
  if (int32_t e = fuzz::save(path, image, size)) fuzz::fail("raw save of %u bytes gave %d", size, e);

  std::vector<uint8_t> file = fuzz::read_file(path);
  if (file.size() != 5 + size_t{size} || file[0] != 0xFE || image_read_u32(file.data(), 1) != size ||
      std::memcmp(file.data() + 5, image, size) != 0) {
    fuzz::fail("raw file of %zu bytes for a %u-byte image is not 0xFE, the length and the image", file.size(), size);
  }
  Buffer back(image_create(width, height, 0, depth, 0));
  if (size > image_capacity(back.get())) return;  // the same size, placed a few bytes differently
  if (int32_t e = fuzz::load(path, back.get())) fuzz::fail("raw file of %u bytes loads back with %d", size, e);
  if (std::memcmp(back.get(), image, size) != 0) fuzz::fail("raw file of %u bytes loads back different", size);
}

// One loaded-back pixel against the source pixel it came from.
bool same_pixel(const uint8_t* source, const uint8_t* back, int64_t bytes) {
  switch (bytes) {
    case 1: return back[0] == source[0];
    case 2: return image_read_u16(back, 0) == image_read_u16(source, 0);
    default: return image_read_u32(back, 0) == (0xFF000000u | (image_read_u32(source, 0) & 0xFFFFFFu));
  }
}

void check_bmp(const ImageBuffer* image) {
  const ImageGeometry g = writer_view(image);
  const std::string path = fuzz::work_folder().file("roundtrip.bmp");
  int32_t saved = fuzz::save(path, image, 0);
  int64_t bytes = g.bytes_per_pixel;
  if (bytes != 1 && bytes != 2 && bytes != 4) {
    // No row conversion: the rows are writes of nothing.
    if (g.height > 0 && saved == ERROR_OK) fuzz::fail("BMP save of %" PRId64 "-byte pixels succeeded", bytes);
    return;
  }
  if (g.width < 1 || g.height < 1) return;  // a width of 0 is a failed write, a height of 0 a header alone
  if (saved != ERROR_OK) {
    fuzz::fail("BMP save of %" PRId64 " x %" PRId64 " %" PRId64 "-byte pixels gave %d", g.width, g.height, bytes, saved);
  }
  int64_t row = bytes == 1 ? (g.width + 3) & ~3 : (3 * g.width + 3) & ~3;
  int64_t length = (bytes == 1 ? 54 + 1024 : 54) + row * g.height;
  std::vector<uint8_t> file = fuzz::read_file(path);
  if (static_cast<int64_t>(file.size()) != length) fuzz::fail("BMP file of %zu bytes, not %" PRId64, file.size(), length);

  Buffer back(image_create(static_cast<int32_t>(g.width), static_cast<int32_t>(g.height), 0,
                           static_cast<int32_t>(8 * bytes), 0));
  uint32_t palette[256];
  if (int32_t e = fuzz::load(path, back.get(), bytes == 1 ? palette : nullptr)) fuzz::fail("BMP loads back with %d", e);
  const ImageGeometry b = image_geometry(back.get(), 0);
  for (int64_t y = 0; y < g.height; ++y) {
    for (int64_t x = 0; x < g.width; ++x) {
      if (!same_pixel(pixel_at(image, g, x, y), pixel_at(back.get(), b, x, y), bytes)) {
        fuzz::fail("BMP of %" PRId64 "-byte pixels loads back different at %" PRId64 ",%" PRId64, bytes, x, y);
      }
    }
  }
  if (bytes != 1) return;
  screen_lock();
  const uint32_t* device = screen_current()->device_palette;
  bool same = true;
  for (int i = 0; i < 256; ++i) same = same && palette[i] == ((device[i] >> 2) & 0x3F3F3Fu);
  screen_unlock(1, 0);
  if (!same) fuzz::fail("the device palette saved with 8-bit pixels loads back different");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input = fuzz::work_folder().file("input");
  if (!fuzz::write_file(input, data, size)) return 0;
  int32_t width, height;
  buffer_size(data, size, &width, &height);
  for (int32_t depth : {8, 16, 32}) {
    Buffer image(image_create(width, height, 0x00C0FFEE, depth, 0));
    fuzz::load(input, image.get());
    check_raw(image.get(), width, height, depth);
    check_bmp(image.get());
  }
  return 0;
}
