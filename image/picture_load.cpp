#include "image/picture_load.h"

#include "app/runtime_error.h"
#include "image/bmp_read.h"
#include "image/picture_info.h"
#include "image/picture_path.h"
#include "image/picture_reason.h"
#include "image/picture_target.h"
#include "image/raw_image.h"
#include "platform/file.h"

namespace bp {

namespace {

int32_t load_target(const char* name, PictureTarget& target, uint32_t* palette, int32_t header_flag);

// The operation once the file's name is settled; null names no file. `fill`: the default colour
// of a new buffer that is not filled yet (picture_load_new), null for every other load.
int32_t load_named(const char* name, ImageBuffer* destination, uint32_t* palette, int32_t header_flag,
                   int64_t destination_size, const uint32_t* fill = nullptr) {
  PictureTarget target = picture_target_resolve(destination, destination_size);
  if (fill) {
    target.fill_pending = true;
    target.fill_colour = *fill;
  }
  const int32_t result = load_target(name, target, palette, header_flag);
  // What no reader filled (a refusal, or a reader that fills nothing itself) is filled whole.
  picture_target_fill_except(target, 0, 0);
  return result;
}

int32_t load_target(const char* name, PictureTarget& target, uint32_t* palette, int32_t header_flag) {
  ImageBuffer* destination = target.writable;
  error_set(ERROR_OK);
  if (!destination && !target.screen) return error_set(ERROR_ILLEGAL_FUNCTION_CALL);

  PlatformFile* file = name ? file_open(name, FileMode::read) : nullptr;
  if (!file) {
    if (name) error_reason_set(file_reason());
    return error_set(ERROR_FILE_NOT_FOUND);
  }

  // The screen becomes the drawing target, so the destination's header is read afresh later
  // even when that buffer was the target before.
  picture_frame_select_screen();

  // The first view reads a chunk ahead: the headers, the palette and the first rows in one call.
  const uint8_t* start;
  int first = file_view(file, 0, 1, &start, UINT64_MAX) == 1 ? start[0] : -1;
  int32_t result;
  switch (picture_kind_of(first)) {
    case PictureKind::raw:
      // The stored header and rows go in as they are: a pending fill goes first.
      picture_target_fill_except(target, 0, 0);
      result = raw_image_read(file, first, target, palette);
      break;
    case PictureKind::bmp: result = bmp_read(file, target, palette, header_flag); break;
    default:
      result = picture_fail(ERROR_FILE_IO, first < 0 && !file_error(file) ? "empty file" : "not a BMP or raw image file");
      break;
  }

  // A read the system refused says more than a reader's words about what it could not get.
  if (result != ERROR_OK && file_error(file)) error_reason_set(file_reason());
  file_close(file);
  return error_set(result);
}

}  // namespace

int32_t picture_load(RtString* path, ImageBuffer* destination, uint32_t* palette, int32_t header_flag,
                     int64_t destination_size) {
  char name[PICTURE_PATH_BUFFER];
  // A path with no characters names no file.
  bool named = picture_path_copy(path, name);
  string_release(path);
  return load_named(named ? name : nullptr, destination, palette, header_flag, destination_size);
}

ImageBuffer* picture_load_new(const char* path, int32_t width, int32_t height, int32_t depth, int32_t* result) {
  uint32_t fill = 0;
  ImageBuffer* buffer = image_create_unfilled(width, height, depth, &fill);
  *result = buffer ? load_named(path && path[0] ? path : nullptr, buffer, nullptr, 1, IMAGE_CAPACITY_UNKNOWN, &fill)
                   : ERROR_ILLEGAL_FUNCTION_CALL;
  return buffer;
}

int32_t picture_load_native(const char* path, ImageBuffer* destination, uint32_t* palette, int32_t header_flag,
                            int64_t destination_size) {
  return load_named(path && path[0] ? path : nullptr, destination, palette, header_flag, destination_size);
}

}  // namespace bp
