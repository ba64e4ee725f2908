// Runtime services on the main sequence's road: start-up, the program's directory and the end.
#pragma once
#include <cstdint>

#include "app/runtime_string.h"

namespace bp {

// Runs once before the main sequence: clears the runtime state, sets the floating-point unit to
// extended precision with rounding to nearest, and stores the arguments (never read again).
void runtime_start(int32_t argument_count, char** arguments, int32_t reserved);

// The directory holding the running program, without a trailing separator, as a temporary
// string; the empty string when the program's name has no separator.
RtString* exe_path();
// The same rule on a given file name (the program's name read into a 260-character buffer).
RtString* exe_path_of(const char* program_file);

// Ends the process with the code; the exit handlers run, the screen's closing first.
[[noreturn]] void program_end(int32_t code);

}  // namespace bp
