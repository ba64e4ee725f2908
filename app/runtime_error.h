// Runtime error numbers: every operation records its outcome here and returns it.
// The number is kept per thread, so a drawing thread and a window thread never mix theirs.
#pragma once
#include <cstdint>

namespace bp {

constexpr int32_t ERROR_OK = 0;
constexpr int32_t ERROR_ILLEGAL_FUNCTION_CALL = 1;
constexpr int32_t ERROR_FILE_NOT_FOUND = 2;
constexpr int32_t ERROR_FILE_IO = 3;

// Records the number for the calling thread and returns it, so a refusal is one statement.
int32_t error_set(int32_t number);
// The number the calling thread recorded last (ERROR_OK before anything was recorded).
int32_t error_get();
// A short English text for a number, for messages on standard error.
const char* error_text(int32_t number);

}  // namespace bp
