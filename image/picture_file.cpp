#include "image/picture_file.h"

#include "core/runtime_error.h"

namespace bp {

int32_t picture_file_open(const char* name, FileMode mode, PlatformFile** file) {
  *file = name ? file_open(name, mode) : nullptr;
  if (*file) return ERROR_OK;
  // No name (a path of no characters) is told as such: the system would call it a missing file.
  error_reason_set(name ? file_reason() : "the file name is empty");
  return ERROR_FILE_NOT_FOUND;
}

int32_t picture_file_open_memory(const void* bytes, size_t size, PlatformFile** file) {
  *file = file_open_memory(bytes, size);
  if (*file) return ERROR_OK;
  error_reason_set(file_reason());
  return ERROR_FILE_NOT_FOUND;
}

const PictureReader* picture_file_reader(PlatformFile* file, bool runtime_only, int* first, int32_t* refusal) {
  *refusal = ERROR_OK;
  const PictureReader* reader = picture_reader_find(file, runtime_only, first);
  if (!reader) {
    error_reason_set(picture_kind_refusal(file, *first, runtime_only));
    // A file of no kind read here is told apart from one that is empty.
    error_cause_set(*first < 0 ? ErrorCause::damaged : ErrorCause::unsupported);
    *refusal = ERROR_FILE_IO;
  }
  return reader;
}

int32_t picture_file_close(PlatformFile* file, int32_t result) {
  // A read the system refused says more than a reader's words about what it could not get.
  if (result != ERROR_OK && file_error(file)) {
    error_reason_set(file_reason());
    error_cause_set(ErrorCause::io);
  }
  file_close(file);
  return result;
}

int32_t picture_file_finish_save(PlatformFile* file, int32_t result) {
  // A save that records an error never takes the target's place: the old file stays as it was,
  // and a new name is not made. The system's reason for a refused write, sync or close
  // replaces a writer's own words.
  bool refused = file_error(file);
  if (result != ERROR_OK) {
    file_abandon(file);
  } else if (!file_close(file)) {
    result = ERROR_FILE_IO;
    refused = true;
  }
  if (result != ERROR_OK && refused) {
    error_reason_set(file_reason());
    error_cause_set(ErrorCause::io);
  }
  return result;
}

}  // namespace bp
