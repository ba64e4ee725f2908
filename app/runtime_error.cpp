/*
 * Keeps the last recorded error number in a variable that each thread has for itself, so error_get
 * answers for the calling thread alone, and turns numbers into fixed texts the caller never frees.
 */
#include "app/runtime_error.h"

namespace bp {

namespace {
thread_local int32_t t_error = ERROR_OK;
}

int32_t error_set(int32_t number) {
  t_error = number;
  return number;
}

int32_t error_get() { return t_error; }

const char* error_text(int32_t number) {
  switch (number) {
    case ERROR_OK: return "no error";
    case ERROR_ILLEGAL_FUNCTION_CALL: return "illegal function call (no screen, or an unusable argument)";
    case ERROR_FILE_NOT_FOUND: return "file not found or cannot be created";
    case ERROR_FILE_IO: return "file read or write failed, or the file is not a usable picture";
    default: return "unknown error";
  }
}

}  // namespace bp
