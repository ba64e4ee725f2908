// Runtime error numbers: every operation records its outcome here and returns it.
// The number is kept per thread, so a drawing thread and a window thread never mix theirs.
// Beside the number a thread keeps the reason in words, where there is more to say than the
// number does ("no space left on device", "not a regular file").
// What callers read (the numbers, error_get, error_text, error_reason): bildpuffer/errors.h.
#pragma once
#include <cstdint>

#include "bildpuffer/errors.h"

namespace bp {

// Records the number for the calling thread and returns it, so a refusal is one statement.
// A failure takes the words given by error_reason_set since the last number was recorded;
// every number recorded replaces the words of the one before.
int32_t error_set(int32_t number);

// Words for the failure the calling thread records next (a reader that finds a file cut short,
// the file seam's reason copied by a picture operation). Lower case, no final full stop; cut
// to 159 characters. An empty or null text gives the next number no words.
void error_reason_set(const char* text);

// The cause of the failure the calling thread records next, like its words; the last one given
// before the number wins. Without one the number's own cause stands (see error_cause).
void error_cause_set(ErrorCause cause);

}  // namespace bp
