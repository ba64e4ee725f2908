// Text output: onto the graphics screen at its text cursor in the 8 x 8 code page 437 font while
// a screen is open, else to standard output. Threads: bildpuffer/screen.h.
#pragma once
#include <cstdint>

#include "bildpuffer/export.h"
#include "bildpuffer/runtime_string.h"

namespace bp {

// Writes the text (code page 437 characters) and, with flags 1, the line end, to the console
// whatever the file number (0 is the console's). Takes the text and releases it
// (bildpuffer/runtime_string.h), so a temporary is passed once and not used afterwards. Records
// ERROR_OK and returns nothing.
BILDPUFFER_API void print_text(int32_t file_number, RtString* text, int32_t flags);

}  // namespace bp
