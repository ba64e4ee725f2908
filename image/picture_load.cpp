#include "image/picture_load.h"

#include "core/runtime_error.h"
#include "image/picture_file.h"
#include "image/picture_kind.h"
#include "image/picture_path.h"
#include "image/picture_reason.h"
#include "image/picture_target.h"
#include "platform/file.h"

namespace bp {

namespace {

int32_t load_target(const char* name, PictureTarget& target, const PictureReadOptions& options, bool runtime_only);

// The operation once the file's name is settled; null names no file. `runtime_only` keeps to
// picture_load's kinds. `fill`: the default colour of a new buffer that is not filled yet
// (picture_load_new), null for every other load.
int32_t load_named(const char* name, ImageBuffer* destination, const PictureReadOptions& options,
                   int64_t destination_size, bool runtime_only, const uint32_t* fill = nullptr) {
  PictureTarget target = picture_target_resolve(destination, destination_size);
  if (fill) {
    target.fill_pending = true;
    target.fill_colour = *fill;
  }
  const int32_t result = load_target(name, target, options, runtime_only);
  // What no reader filled (a refusal, or a reader that fills nothing itself) is filled whole.
  picture_target_fill_except(target, 0, 0);
  return result;
}

int32_t load_target(const char* name, PictureTarget& target, const PictureReadOptions& options, bool runtime_only) {
  ImageBuffer* destination = target.writable;
  error_set(ERROR_OK);
  if (!destination && !target.screen) return error_set(ERROR_ILLEGAL_FUNCTION_CALL);

  PlatformFile* file;
  if (int32_t refusal = picture_file_open(name, FileMode::read, &file)) return error_set(refusal);

  // The screen becomes the drawing target, so the destination's header is read afresh later
  // even when that buffer was the target before.
  picture_frame_select_screen();

  int first;
  int32_t result;
  const PictureReader* reader = picture_file_reader(file, runtime_only, &first, &result);
  if (reader) {
    picture_reader_fill_first(*reader, target);
    result = reader->read(file, target, options);
  }
  return error_set(picture_file_close(file, result));
}

// The runtime's loads keep a 32-bit BMP's stored fourth bytes, alpha mask or not.
PictureReadOptions runtime_options(uint32_t* palette, int32_t header_flag) {
  PictureReadOptions options{palette, header_flag};
  options.opaque = false;
  return options;
}

}  // namespace

int32_t picture_load(RtString* path, ImageBuffer* destination, uint32_t* palette, int32_t header_flag,
                     int64_t destination_size) {
  char name[PICTURE_PATH_BUFFER];
  // A path with no characters names no file.
  bool named = picture_path_copy(path, name);
  string_release(path);
  return load_named(named ? name : nullptr, destination, runtime_options(palette, header_flag), destination_size, true);
}

ImageBuffer* picture_load_new(const char* path, int32_t width, int32_t height, int32_t depth, int32_t* result,
                              const PictureReadOptions& options) {
  uint32_t fill = 0;
  ImageBuffer* buffer = image_create_unfilled(width, height, depth, &fill);
  *result = buffer ? load_named(path && path[0] ? path : nullptr, buffer, options, IMAGE_CAPACITY_UNKNOWN, false, &fill)
                   : ERROR_ILLEGAL_FUNCTION_CALL;
  return buffer;
}

int32_t picture_load_native(const char* path, ImageBuffer* destination, uint32_t* palette, int32_t header_flag,
                            int64_t destination_size) {
  return load_named(path && path[0] ? path : nullptr, destination, runtime_options(palette, header_flag),
                    destination_size, true);
}

int32_t picture_load_any_native(const char* path, ImageBuffer* destination, const PictureReadOptions& options) {
  return load_named(path && path[0] ? path : nullptr, destination, options, IMAGE_CAPACITY_UNKNOWN, false);
}

int32_t picture_load_any_kind_native(const char* path, ImageBuffer* destination, uint32_t* palette) {
  return picture_load_any_native(path, destination, {palette, 1});
}

}  // namespace bp
