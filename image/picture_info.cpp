#include "image/picture_info.h"

#include <algorithm>

#include "app/runtime_error.h"
#include "image/bmp_read.h"
#include "image/image_buffer.h"
#include "image/picture_path.h"
#include "image/raw_image.h"
#include "platform/file.h"

namespace bp {

namespace {

int32_t bmp_info(PlatformFile* file, PictureInfo* info) {
  BmpGeometry g;
  if (int32_t e = bmp_read_geometry(file, &g)) {
    error_reason_set("a BMP header that is cut short, damaged or of a kind that is not read");
    return e;
  }
  *info = {PictureKind::bmp, g.width, g.height, g.bits};
  return ERROR_OK;
}

// The stored header at the payload's start; its fields must lie within the payload and the file.
int32_t raw_info(PlatformFile* file, int first_byte, PictureInfo* info) {
  uint64_t length;
  uint8_t header[32] = {};
  size_t wanted = 0;
  if (raw_image_read_length(file, first_byte, &length) == ERROR_OK) {
    wanted = static_cast<size_t>(std::min<uint64_t>(length, sizeof header));
    if (file_read(file, header, wanted) < wanted) wanted = 0;
  }
  // A type-7 header's geometry ends with its pitch at +16; a legacy header is 4 bytes.
  if (wanted < (image_is_type7(header) ? 20u : 4u)) {
    error_reason_set("a raw image file too short to hold its stored header");
    return ERROR_FILE_IO;
  }
  const ImageGeometry g = image_geometry(header, legacy_bytes_per_pixel(header));
  *info = {PictureKind::raw, g.width, g.height, g.bytes_per_pixel * 8};
  return ERROR_OK;
}

// The operation once the file's name is settled; null names no file.
int32_t info_named(const char* name, PictureInfo* info) {
  if (!info) return error_set(ERROR_ILLEGAL_FUNCTION_CALL);
  *info = {};
  PlatformFile* file = name ? file_open(name, FileMode::read) : nullptr;
  if (!file) {
    if (name) error_reason_set(file_reason());
    return error_set(ERROR_FILE_NOT_FOUND);
  }

  int first = file_read_byte(file);
  int32_t result;
  switch (picture_kind_of(first)) {
    case PictureKind::raw: result = raw_info(file, first, info); break;
    case PictureKind::bmp: result = bmp_info(file, info); break;
    default:
      error_reason_set(first < 0 ? "an empty file" : "neither a BMP nor a raw image file");
      result = ERROR_FILE_IO;
      break;
  }
  // A failed read's own reason says more than a header check's.
  if (result != ERROR_OK && *file_reason()) error_reason_set(file_reason());
  file_close(file);
  if (result != ERROR_OK) *info = {};
  return error_set(result);
}

}  // namespace

int32_t picture_info(RtString* path, PictureInfo* info) {
  char name[PICTURE_PATH_BUFFER];
  // A path with no characters names no file.
  bool named = picture_path_copy(path, name);
  string_release(path);
  return info_named(named ? name : nullptr, info);
}

int32_t picture_info_native(const char* path, PictureInfo* info) {
  return info_named(path && path[0] ? path : nullptr, info);
}

}  // namespace bp
