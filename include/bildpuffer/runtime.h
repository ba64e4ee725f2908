// Start-up, the program's folder and the end of the process, for programs built on the library.
#pragma once
#include <cstdint>

#include "bildpuffer/runtime_string.h"

namespace bp {

// A program calls it first, on its main thread (the library works without it). The first call
// sets the calling thread's floating-point unit to extended precision with rounding to nearest
// (x86); later calls do nothing. The arguments are not read.
void runtime_start(int32_t argument_count, char** arguments, int32_t reserved);

// The folder holding the running program, without a trailing separator, as a temporary string
// the caller owns (pass it on once or release it); the empty string when the program's name has
// no separator.
RtString* exe_path();

// Ends the process with the code; the exit handlers run, the screen's closing first. Call it from
// the thread that opened the screen.
[[noreturn]] void program_end(int32_t code);

}  // namespace bp
