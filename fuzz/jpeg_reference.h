// libjpeg-turbo's own whole decode of a JPEG, the reference the JPEG fuzz target and the JPEG
// reader's tests hold the library to: nothing but libjpeg's defaults, into 0xAARRGGBB words;
// CMYK through the usual product of ink and black (Adobe's files hold them inverted).
#pragma once
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace fuzz {

struct JpegPixels {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> argb;  // row after row
};

namespace jpeg_reference_detail {

struct Error {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] inline void leave(j_common_ptr common) { std::longjmp(reinterpret_cast<Error*>(common->err)->jump, 1); }
inline void quiet(j_common_ptr, int) {}
// More scans than any real picture has: refused, as a hostile progressive file would take long.
inline void scans(j_common_ptr common) {
  if (reinterpret_cast<j_decompress_ptr>(common)->input_scan_number > 256) leave(common);
}

}  // namespace jpeg_reference_detail

// The whole picture into `out`; false where libjpeg refuses it, or it has more than 256 scans or
// more than `max_pixels` pixels.
inline bool jpeg_reference(const uint8_t* data, size_t size, int64_t max_pixels, JpegPixels& out) {
  namespace detail = jpeg_reference_detail;
  jpeg_decompress_struct d;
  detail::Error error;
  jpeg_progress_mgr progress{};
  progress.progress_monitor = detail::scans;
  d.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = detail::leave;
  error.manager.emit_message = detail::quiet;
  // Outside the frame that setjmp returns to twice, so that nothing in it changes after the call.
  static std::vector<uint8_t> row;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&d);
    return false;
  }
  jpeg_create_decompress(&d);
  d.progress = &progress;
  jpeg_mem_src(&d, data, static_cast<unsigned long>(size));
  jpeg_read_header(&d, TRUE);
  if (int64_t{d.image_width} * d.image_height > max_pixels) detail::leave(reinterpret_cast<j_common_ptr>(&d));
  const bool cmyk = d.jpeg_color_space == JCS_CMYK || d.jpeg_color_space == JCS_YCCK;
  d.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
  jpeg_start_decompress(&d);
  out.width = d.output_width;
  out.height = d.output_height;
  row.resize(size_t{d.output_width} * 4);
  out.argb.clear();
  while (d.output_scanline < d.output_height) {
    JSAMPROW r = row.data();
    jpeg_read_scanlines(&d, &r, 1);
    for (size_t x = 0; x < d.output_width; ++x) {
      const uint8_t* q = &row[x * 4];
      if (!cmyk) {
        out.argb.push_back(0xFF000000u | uint32_t{q[2]} << 16 | uint32_t{q[1]} << 8 | q[0]);
        continue;
      }
      uint32_t light[3];
      for (int i = 0; i < 3; ++i) {
        const uint32_t ink = d.saw_Adobe_marker ? q[i] : 255u - q[i];
        const uint32_t black = d.saw_Adobe_marker ? q[3] : 255u - q[3];
        light[i] = (ink * black + 127) / 255;
      }
      out.argb.push_back(0xFF000000u | light[0] << 16 | light[1] << 8 | light[2]);
    }
  }
  jpeg_destroy_decompress(&d);
  return true;
}

}  // namespace fuzz
