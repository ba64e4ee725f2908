// Error numbers: an operation that returns one (screen_open, image_put, the loads, saves, decodes,
// picture_info, picture_save_batch_end) also records it for the calling thread; image_info,
// print_text and screen_close record theirs without returning it. image_create,
// image_create_format, image_destroy, wait_for_key, the screen lock and the string operations
// record none: their comments say so. Nothing throws out of an operation, logs or ends the process.
#pragma once
#include <cstdint>

#include "bildpuffer/export.h"

namespace bp {

constexpr int32_t ERROR_OK = 0;
constexpr int32_t ERROR_ILLEGAL_FUNCTION_CALL = 1;
constexpr int32_t ERROR_FILE_NOT_FOUND = 2;
constexpr int32_t ERROR_FILE_IO = 3;

// The number the calling thread recorded last (ERROR_OK before anything was recorded). Each
// thread has its own; a number recorded on one thread is never seen on another.
BILDPUFFER_API int32_t error_get();
// A short English text for a number, for messages; static storage, never to be freed.
BILDPUFFER_API const char* error_text(int32_t number);
// The words recorded with the calling thread's last number where there is more to say than the
// number does ("no space left on device", "not a regular file"); empty when it came without any.
// Lower case, no full stop. The text belongs to the thread and changes with its next operation:
// copy it before calling the next one.
BILDPUFFER_API const char* error_reason();

// What kind of failure the calling thread's last number stands for, recorded with it: the number
// says which operation step failed, the cause says why, so a caller can tell a damaged file from
// a refused limit or a missing picture library without reading the words.
enum class ErrorCause {
  none,             // no failure (ERROR_OK)
  limit,            // over a pixel or memory limit the caller or the library sets
  damaged,          // a picture file cut short or with contents that contradict themselves
  unsupported,      // a well-formed picture in a variant no reader here takes
  missing_library,  // the picture library that reads this kind cannot be loaded
  io,               // the file system refused or failed (no such file, no room, no permission)
  no_memory,        // an allocation failed
  bad_argument,     // a null or illegal argument, or an operation that needs an open screen
};
// The cause recorded with the calling thread's last number (none for ERROR_OK). A number
// recorded where no step said more gets the cause its number implies: FILE_NOT_FOUND and
// FILE_IO mean io, ILLEGAL_FUNCTION_CALL means bad_argument.
BILDPUFFER_API ErrorCause error_cause();
// A short English name of a cause ("damaged"), static storage.
BILDPUFFER_API const char* error_cause_text(ErrorCause cause);

}  // namespace bp
