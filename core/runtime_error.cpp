/*
 * Keeps each thread's last error number with its words and cause. Words and causes are first
 * parked in the "next" variables; error_set then moves them beside the number it records and
 * empties the parking place. They must therefore be given before the number they belong to.
 */
#include "core/runtime_error.h"

#include <cstdio>
#include <cstring>

namespace bp {

namespace {
thread_local int32_t t_error = ERROR_OK;
thread_local char t_reason[160];
thread_local char t_next_reason[160];
thread_local ErrorCause t_cause = ErrorCause::none;
thread_local ErrorCause t_next_cause = ErrorCause::none;

ErrorCause cause_of_number(int32_t number) {
  switch (number) {
    case ERROR_OK: return ErrorCause::none;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_FILE_IO: return ErrorCause::io;
    default: return ErrorCause::bad_argument;
  }
}
}  // namespace

int32_t error_set(int32_t number) {
  t_error = number;
  // Words wait for the next number, so a failure never shows the words of an earlier one.
  if (number == ERROR_OK || t_next_reason[0] == 0) {
    // An empty first byte is enough: the buffer is only handed out as a zero-terminated string.
    t_reason[0] = 0;
  } else {
    std::memcpy(t_reason, t_next_reason, sizeof t_reason);
  }
  // Cleared on success too, so words parked before an ERROR_OK can't attach to a later failure.
  t_next_reason[0] = 0;
  // A parked cause beats the number's own: ERROR_FILE_IO gives io, but damaged if that was parked.
  // ERROR_OK always gives none.
  t_cause = number == ERROR_OK || t_next_cause == ErrorCause::none ? cause_of_number(number) : t_next_cause;
  t_next_cause = ErrorCause::none;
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

void error_reason_set(const char* text) { std::snprintf(t_next_reason, sizeof t_next_reason, "%s", text ? text : ""); }

// Points into the thread's own buffer, so the text changes with that thread's next error_set.
const char* error_reason() { return t_reason; }

void error_cause_set(ErrorCause cause) { t_next_cause = cause; }

ErrorCause error_cause() { return t_cause; }

const char* error_cause_text(ErrorCause cause) {
  switch (cause) {
    case ErrorCause::none: return "none";
    case ErrorCause::limit: return "limit";
    case ErrorCause::damaged: return "damaged";
    case ErrorCause::unsupported: return "unsupported";
    case ErrorCause::missing_library: return "missing library";
    case ErrorCause::io: return "input/output";
    case ErrorCause::no_memory: return "no memory";
    case ErrorCause::bad_argument: return "bad argument";
  }
  return "unknown";
}

}  // namespace bp
