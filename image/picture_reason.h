// Why a picture file cannot be read or written, in a few lower-case words beside the error
// number ("truncated: 272 of 600 rows present"); the program prints them after the file's name.
#pragma once
#include <cstdint>
#include <cstdio>

#include "core/runtime_error.h"

namespace bp {

// Gives the number the words (see error_reason_set) and returns it, so a refusal and its reason
// are one statement. The frame records the number when the operation ends.
template <typename... Args>
int32_t picture_fail(int32_t number, const char* format, Args... args);

// The same with the failure's cause (see error_cause_set); plain picture_fail leaves the cause
// to the number.
template <typename... Args>
int32_t picture_fail_as(ErrorCause cause, int32_t number, const char* format, Args... args) {
  error_cause_set(cause);
  return picture_fail(number, format, args...);
}

template <typename... Args>
int32_t picture_fail(int32_t number, const char* format, Args... args) {
  char words[160];
  if constexpr (sizeof...(Args) == 0) {
    std::snprintf(words, sizeof words, "%s", format);
  } else {
    std::snprintf(words, sizeof words, format, args...);
  }
  error_reason_set(words);
  return number;
}

}  // namespace bp
