// Runtime error numbers: every operation records its outcome here and returns it.
// The number is kept per thread, so a drawing thread and a window thread never mix theirs.
// Beside the number a thread keeps the reason in words, where there is more to say than the
// number does ("no space left on device", "not a regular file").
#pragma once
#include <cstdint>

namespace bp {

constexpr int32_t ERROR_OK = 0;
constexpr int32_t ERROR_ILLEGAL_FUNCTION_CALL = 1;
constexpr int32_t ERROR_FILE_NOT_FOUND = 2;
constexpr int32_t ERROR_FILE_IO = 3;

// Records the number for the calling thread and returns it, so a refusal is one statement.
// A failure takes the words given by error_reason_set since the last number was recorded;
// every number recorded replaces the words of the one before.
int32_t error_set(int32_t number);
// The number the calling thread recorded last (ERROR_OK before anything was recorded).
int32_t error_get();
// A short English text for a number, for messages on standard error.
const char* error_text(int32_t number);

// Words for the failure the calling thread records next (a reader that finds a file cut short,
// the file seam's reason copied by a picture operation). Lower case, no final full stop; cut
// to 159 characters. An empty or null text gives the next number no words.
void error_reason_set(const char* text);
// The words recorded with the calling thread's last number; empty when it came without any.
const char* error_reason();

}  // namespace bp
