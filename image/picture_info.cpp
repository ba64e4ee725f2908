/*
 * Answers what a picture file is from its headers: both entries reduce their path to a name or
 * null, and one shared routine opens the file, asks the matching reader and closes it again.
 */
#include "image/picture_info.h"

#include "core/runtime_error.h"
#include "image/picture_file.h"
#include "image/picture_kind.h"
#include "image/picture_path.h"
#include "platform/file.h"

namespace bp {

namespace {

// The operation once the file's name is settled; null names no file.
int32_t info_named(const char* name, PictureInfo* info) {
  if (!info) return error_set(ERROR_ILLEGAL_FUNCTION_CALL);
  *info = {};
  PlatformFile* file;
  if (int32_t refusal = picture_file_open(name, FileMode::read, &file)) return error_set(refusal);

  int first;
  int32_t result;
  const PictureReader* reader = picture_file_reader(file, false, &first, &result);
  if (reader) {
    result = reader->info(file, info);
    // Set before the close, because picture_file_close puts the system's reason over these words
    // when a read itself failed.
    if (result != ERROR_OK && reader->info_refusal) error_reason_set(reader->info_refusal);
  }
  result = picture_file_close(file, result);
  // Whatever the reader wrote before failing is wiped, so a failure hands back a zeroed struct.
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
