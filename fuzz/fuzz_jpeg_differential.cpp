// Decodes any input as a JPEG with the library (stored order) and with libjpeg-turbo's own full
// decode (its defaults, BGRA; CMYK through the product of ink and black, Adobe's inverted), and
// stops when the library decodes a picture that libjpeg refuses or gives other pixels: the
// pipeline must add nothing. The library may refuse more (its scan and memory limits, cut data);
// a buffer smaller than the picture must hold the top left of the turned whole. Pictures over
// 2^22 pixels are not decoded.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "bildpuffer/bildpuffer.hpp"
#include "clip_check.h"
#include "fuzz_support.h"

using namespace bp;

namespace {

constexpr int64_t kMaxPixels = int64_t{1} << 22;

struct Reference {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void leave(j_common_ptr common) { std::longjmp(reinterpret_cast<Reference*>(common->err)->jump, 1); }
void quiet(j_common_ptr, int) {}
void scans(j_common_ptr common) {
  if (reinterpret_cast<j_decompress_ptr>(common)->input_scan_number > 256) leave(common);
}

// libjpeg's whole decode as 0xAARRGGBB words into `out`; false where libjpeg refuses.
bool reference(const uint8_t* data, size_t size, std::vector<uint32_t>* out, uint32_t* width, uint32_t* height) {
  jpeg_decompress_struct d;
  Reference error;
  jpeg_progress_mgr progress{};
  progress.progress_monitor = scans;
  d.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = leave;
  error.manager.emit_message = quiet;
  static std::vector<uint8_t> row;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&d);
    return false;
  }
  jpeg_create_decompress(&d);
  d.progress = &progress;
  jpeg_mem_src(&d, data, static_cast<unsigned long>(size));
  jpeg_read_header(&d, TRUE);
  if (int64_t{d.image_width} * d.image_height > kMaxPixels) leave(reinterpret_cast<j_common_ptr>(&d));
  const bool cmyk = d.jpeg_color_space == JCS_CMYK || d.jpeg_color_space == JCS_YCCK;
  d.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
  jpeg_start_decompress(&d);
  *width = d.output_width;
  *height = d.output_height;
  row.resize(size_t{d.output_width} * 4);
  out->clear();
  while (d.output_scanline < d.output_height) {
    JSAMPROW r = row.data();
    jpeg_read_scanlines(&d, &r, 1);
    for (size_t x = 0; x < d.output_width; ++x) {
      const uint8_t* q = &row[x * 4];
      if (!cmyk) {
        out->push_back(0xFF000000u | uint32_t{q[2]} << 16 | uint32_t{q[1]} << 8 | q[0]);
        continue;
      }
      uint32_t light[3];
      for (int i = 0; i < 3; ++i) {
        const uint32_t ink = d.saw_Adobe_marker ? q[i] : 255u - q[i];
        const uint32_t black = d.saw_Adobe_marker ? q[3] : 255u - q[3];
        light[i] = (ink * black + 127) / 255;
      }
      out->push_back(0xFF000000u | light[0] << 16 | light[1] << 8 | light[2]);
    }
  }
  jpeg_destroy_decompress(&d);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF) return 0;
  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
  const Decoded ours = decode(bytes, PixelFormat::bgra8888, {kMaxPixels, true});
  if (!ours) return 0;
  std::vector<uint32_t> theirs;
  uint32_t width = 0, height = 0;
  if (!reference(data, size, &theirs, &width, &height)) fuzz::fail("libjpeg refuses a picture the library decodes");
  const Geometry g = ours.image.geometry();
  if (uint32_t(g.width) != width || uint32_t(g.height) != height) {
    fuzz::fail("the library decodes %d x %d, libjpeg %u x %u", g.width, g.height, width, height);
  }
  for (int32_t y = 0; y < g.height; ++y) {
    if (std::memcmp(ours.image.row(y).data(), &theirs[size_t(y) * width], size_t{width} * 4) != 0) {
      fuzz::fail("row %d differs from libjpeg's", y);
    }
  }
  const std::string path = fuzz::work_folder().file("input.jpg");
  if (!fuzz::write_file(path, data, size)) return 0;
  const Decoded turned = decode(std::filesystem::path(path), PixelFormat::bgra8888, {kMaxPixels, false});
  if (!turned) fuzz::fail("the stored order decodes but the turned picture does not: %s", turned.result.reason().c_str());
  const Geometry t = turned.image.geometry();
  fuzz::check_clip(path, turned.image, std::max(1, t.width * 2 / 3 + (data[size - 1] & 7)), std::max(1, t.height / 2));
  return 0;
}
