#include "image/picture_load.h"

#include "app/runtime_error.h"
#include "image/bmp_read.h"
#include "image/picture_path.h"
#include "image/picture_reason.h"
#include "image/picture_target.h"
#include "image/raw_image.h"
#include "platform/file.h"

namespace bp {

int32_t picture_load(RtString* path, ImageBuffer* destination, uint32_t* palette, int32_t header_flag,
                     int64_t destination_size) {
  PictureTarget target = picture_target_resolve(destination, destination_size);
  error_set(ERROR_OK);
  if (!destination && !target.screen) {
    string_release(path);
    return error_set(ERROR_ILLEGAL_FUNCTION_CALL);
  }

  char name[PICTURE_PATH_BUFFER];
  // A path with no characters names no file.
  bool named = picture_path_copy(path, name);
  PlatformFile* file = named ? file_open(name, FileMode::read) : nullptr;
  if (!file) {
    string_release(path);
    if (named) error_reason_set(file_reason());
    return error_set(ERROR_FILE_NOT_FOUND);
  }

  // The screen becomes the drawing target, so the destination's header is read afresh later
  // even when that buffer was the target before.
  picture_frame_select_screen();

  // The first view reads a chunk ahead: the headers, the palette and the first rows in one call.
  const uint8_t* start;
  int first = file_view(file, 0, 1, &start, UINT64_MAX) == 1 ? start[0] : -1;
  int32_t result;
  if (first == 0xFE || first == 0xFD) {
    result = raw_image_read(file, first, target, palette);
  } else if (first == 'B') {
    result = bmp_read(file, target, palette, header_flag);
  } else if (first < 0 && !file_error(file)) {
    result = picture_fail(ERROR_FILE_IO, "empty file");
  } else {
    result = picture_fail(ERROR_FILE_IO, "not a BMP or raw image file");
  }

  // A read the system refused says more than a reader's words about what it could not get.
  if (result != ERROR_OK && file_error(file)) error_reason_set(file_reason());
  file_close(file);
  string_release(path);
  return error_set(result);
}

}  // namespace bp
