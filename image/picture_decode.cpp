// Decoding without a screen: a file or bytes in memory, through the file seam and the readers of
// the picture kinds' table, into a new buffer of the picture's own size behind a detached target.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "core/runtime_error.h"
#include "bildpuffer/picture.h"
#include "image/convert_plan.h"
#include "image/image_buffer.h"
#include "image/picture_file.h"
#include "image/picture_kind.h"
#include "image/picture_reason.h"
#include "image/picture_target.h"
#include "image/raw_image.h"
#include "platform/file.h"

namespace bp {

namespace {

// What a decode hands back: the new buffer (null until made) and the file's palette.
struct Decoding {
  PixelFormat format;
  int64_t max_pixels;
  bool stored_order;
  int64_t max_memory;  // for the reader's buffers and ours beside the new buffer
  ImageBuffer* image = nullptr;
  uint32_t palette[256] = {};
};

bool format_known(PixelFormat format) {
  return format == PixelFormat::indexed8 || format == PixelFormat::rgb565 || format == PixelFormat::bgra8888;
}

// The picture's size against the limit and against what one buffer can hold, before any
// allocation; then the buffer, filled with the default colour unless `fill` takes the colour for
// a load that fills what it does not write (PictureTarget::fill_pending).
int32_t pixel_refusal(const Decoding& d, int64_t width, int64_t height) {
  if (width > d.max_pixels / std::max<int64_t>(height, 1) || width * height > d.max_pixels) {
    return picture_fail_as(ErrorCause::limit, ERROR_FILE_IO, "%lld x %lld pixels are more than the limit of %lld",
                           (long long)width, (long long)height, (long long)d.max_pixels);
  }
  return ERROR_OK;
}

int32_t make_image(Decoding& d, int64_t width, int64_t height, PixelFormat format, uint32_t* fill = nullptr) {
  if (int32_t e = pixel_refusal(d, width, height)) return e;
  const int64_t bytes = static_cast<int64_t>(format);
  if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX ||
      image_pitch(width, bytes) * height > INT32_MAX - int64_t{sizeof(ImageHeader)}) {
    return picture_fail_as(ErrorCause::limit, ERROR_FILE_IO, "%lld x %lld pixels do not fit one image buffer",
                           (long long)width, (long long)height);
  }
  const auto w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
  d.image = fill ? image_create_format_unfilled(w, h, format, fill) : image_create_format(w, h, format);
  if (!d.image) {
    return picture_fail_as(ErrorCause::no_memory, ERROR_ILLEGAL_FUNCTION_CALL, "no memory for %lld x %lld pixels",
                           (long long)width, (long long)height);
  }
  return ERROR_OK;
}

// A kind read into a target of the picture's shown size: the headers, the buffer, the rows. The
// buffer is not filled first: the reader fills what the picture does not cover, and whatever no
// reader filled is filled once the read ends.
int32_t decode_into_target(PlatformFile* file, const PictureReader& reader, Decoding& d) {
  PictureInfo info;
  if (int32_t e = reader.info(file, &info)) return e;
  int64_t width, height;
  picture_info_shown_size(info, d.stored_order, &width, &height);
  // The row table is ours and takes its share of the memory limit; the reader has the rest.
  if (int32_t e = pixel_refusal(d, width, height)) return e;
  const uint64_t table_bytes = static_cast<uint64_t>(std::max<int64_t>(height, 0)) * sizeof(uint8_t*);
  if (int32_t e = picture_memory_check(table_bytes, d.max_memory, nullptr)) return e;
  // The reader's need is told from the headers before the buffer is made.
  const PictureReadOptions options{nullptr, 1, d.stored_order, d.max_memory, static_cast<int64_t>(table_bytes)};
  const PictureShape shape{width, height, static_cast<int32_t>(d.format)};
  if (int32_t e = reader.memory ? reader.memory(file, shape, options) : ERROR_OK) return e;
  uint32_t fill = 0;
  if (int32_t e = make_image(d, width, height, d.format, &fill)) return e;
  std::unique_ptr<uint8_t*[]> rows(new (std::nothrow) uint8_t*[static_cast<size_t>(height)]);
  PictureTarget target = picture_target_detached(d.image, rows.get(), d.palette);
  target.fill_pending = true;
  target.fill_colour = fill;
  picture_reader_fill_first(reader, target);
  const int32_t result =
      rows ? reader.read(file, target, options)
           : picture_fail_as(ErrorCause::no_memory, ERROR_ILLEGAL_FUNCTION_CALL, "no memory for a row table");
  picture_target_fill_except(target, 0, 0);
  return result;
}

// A raw image's rows of 2- or 4-byte pixels brought into the other of the two sizes.
int32_t convert_raw(Decoding& d, ImageBuffer* raw) {
  int32_t width, height, bytes, pitch, size;
  const uint8_t* pixels;
  image_info(static_cast<const ImageBuffer*>(raw), &width, &height, &bytes, &pitch, &pixels, &size);
  ImageBuffer* from = raw;
  d.image = nullptr;
  if (int32_t e = make_image(d, width, height, d.format)) {
    image_destroy(from);
    return e;
  }
  const uint32_t bgra[CHANNEL_COUNT] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, rgb565[CHANNEL_COUNT] = {0xF800, 0x7E0,
                                                                                                    0x1F, 0};
  const ConvertPlan plan = convert_plan_make({bytes == 4 ? 32u : 16u}, static_cast<int32_t>(d.format),
                                             bytes == 4 ? bgra : rgb565);
  int32_t out_width, out_height, out_bytes, out_pitch, out_size;
  uint8_t* out;
  image_info(d.image, &out_width, &out_height, &out_bytes, &out_pitch, &out, &out_size);
  for (int64_t y = 0; y < height; ++y) plan.convert(pixels + y * pitch, out + y * out_pitch, width);
  image_destroy(from);
  return ERROR_OK;
}

// A raw file's stored header decides the buffer, which it replaces as picture_load's does; a
// buffer of the file's pixel size is read whole and, for another format, converted.
int32_t decode_raw(PlatformFile* file, int first, Decoding& d) {
  ImageGeometry g;
  if (int32_t e = raw_image_header_check(file, first, &g)) return e;
  const auto own = static_cast<PixelFormat>(g.bytes_per_pixel);
  if (own != d.format && (own == PixelFormat::indexed8 || d.format == PixelFormat::indexed8)) {
    return picture_fail_as(ErrorCause::unsupported, ERROR_FILE_IO,
                           "a raw image of %lld-byte pixels cannot be brought into %d-byte pixels",
                           (long long)g.bytes_per_pixel, static_cast<int>(d.format));
  }
  // Pixels of another size are read whole into a buffer of their own first, which the
  // conversion then leaves: that buffer is the decode's own, beside the new one.
  if (int32_t e = pixel_refusal(d, g.width, g.height)) return e;
  if (own != d.format && g.width >= 1 && g.height >= 1 && g.width <= INT32_MAX && g.height <= INT32_MAX) {
    const uint64_t read_bytes = static_cast<uint64_t>(image_pitch(g.width, g.bytes_per_pixel) * g.height);
    if (int32_t e = picture_memory_check(read_bytes, d.max_memory, nullptr)) return e;
  }
  if (int32_t e = make_image(d, g.width, g.height, own)) return e;
  // The file's header lands in the buffer, so the target needs no rows.
  const PictureTarget target = picture_target_detached(d.image, nullptr, d.palette);
  if (int32_t e = raw_image_read(file, first, target, nullptr)) return e;
  return own == d.format ? ERROR_OK : convert_raw(d, d.image);
}

int32_t decode_file(PlatformFile* file, Decoding& d) {
  int first;
  int32_t result;
  const PictureReader* reader = picture_file_reader(file, false, &first, &result);
  if (reader && reader->kind == PictureKind::raw) {
    result = decode_raw(file, first, d);
  } else if (reader) {
    result = decode_into_target(file, *reader, d);
  }
  return picture_file_close(file, result);
}

int32_t decode_opened(PlatformFile* file, PixelFormat format, const DecodeOptions& options, ImageBuffer** image,
                      uint32_t* palette) {
  Decoding d{format, options.max_pixels, options.stored_order, options.max_memory};
  int32_t result = decode_file(file, d);
  *image = d.image;
  if (palette) std::memcpy(palette, d.palette, sizeof d.palette);
  return error_set(result);
}

// What every decode checks first; ERROR_OK to go on.
int32_t decode_refusal(PixelFormat format, ImageBuffer** image) {
  if (image) *image = nullptr;
  if (!image) return picture_fail(ERROR_ILLEGAL_FUNCTION_CALL, "no place for the image");
  if (!format_known(format)) return picture_fail(ERROR_ILLEGAL_FUNCTION_CALL, "no such pixel format");
  return ERROR_OK;
}

}  // namespace

int32_t picture_decode_native_with(const char* path, PixelFormat format, const DecodeOptions& options,
                                   ImageBuffer** image, uint32_t* palette) {
  error_set(ERROR_OK);
  if (int32_t e = decode_refusal(format, image)) return error_set(e);
  const char* name = path && path[0] ? path : nullptr;
  PlatformFile* file;
  if (int32_t e = picture_file_open(name, FileMode::read, &file)) return error_set(e);
  return decode_opened(file, format, options, image, palette);
}

int32_t picture_decode_memory_with(const void* bytes, size_t size, PixelFormat format, const DecodeOptions& options,
                                   ImageBuffer** image, uint32_t* palette) {
  error_set(ERROR_OK);
  if (int32_t e = decode_refusal(format, image)) return error_set(e);
  PlatformFile* file;
  if (int32_t e = picture_file_open_memory(bytes, size, &file)) return error_set(e);
  return decode_opened(file, format, options, image, palette);
}

int32_t picture_decode_native(const char* path, PixelFormat format, int64_t max_pixels, ImageBuffer** image,
                              uint32_t* palette) {
  return picture_decode_native_with(path, format, {max_pixels, false}, image, palette);
}

int32_t picture_decode_memory(const void* bytes, size_t size, PixelFormat format, int64_t max_pixels,
                              ImageBuffer** image, uint32_t* palette) {
  return picture_decode_memory_with(bytes, size, format, {max_pixels, false}, image, palette);
}

}  // namespace bp
