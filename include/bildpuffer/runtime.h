// Start-up, the program's folder and the end of the process, for programs built on the library.
#pragma once
#include <cstdint>

#include "bildpuffer/export.h"
#include "bildpuffer/runtime_string.h"

namespace bp {

// A program calls it first, on its main thread (the library works without it). The first call
// sets the calling thread's floating-point unit to extended precision with rounding to nearest
// (x86); later calls do nothing. The arguments are not read.
BILDPUFFER_API void runtime_start(int32_t argument_count, char** arguments, int32_t reserved);

// For a program that runs with rights its caller lacks (set-user-ID, set-group-ID or file
// capabilities: the kernel's AT_SECURE). The libraries that the library loads when first needed
// (SDL2 and what SDL2 loads, libX11, libjpeg) take settings from the environment whatever the
// rights, and some settings name code to load (SDL_DYNAMIC_API runs the library it names). Such
// a program calls this first, before a second thread exists and before anything opens a screen
// or reads a picture, or clears its environment the same way itself. With other rights it
// empties the environment but for DISPLAY and the X authority file (XAUTHORITY, else HOME's
// .Xauthority), which the window needs; that file is kept only when the real user may read it,
// and XAUTHORITY then names a descriptor of it (/proc/self/fd/N) that stays open. Without other
// rights it does nothing. The library's own settings are never taken with other rights.
BILDPUFFER_API void runtime_secure_environment();

// The folder holding the running program, without a trailing separator, as a temporary string
// the caller owns (pass it on once or release it); the empty string when the program's name has
// no separator.
BILDPUFFER_API RtString* exe_path();

// Ends the process with the code; the exit handlers run, the screen's closing first. Call it from
// the thread that opened the screen.
[[noreturn]] BILDPUFFER_API void program_end(int32_t code);

}  // namespace bp
