// Process services: the program's own file name, settings from the environment, the floating-point control word, handlers run
// at exit, and the exit itself.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace bp {

// Full file name of the running program (from /proc/self/exe, read once), every symbolic link
// resolved; empty when it cannot be read.
std::string process_program_file();
// The same into the caller's buffer, allocating nothing: its length (cut at `size`, no
// terminating zero), 0 when it cannot be read.
size_t process_program_file(char* buffer, size_t size);

// A setting from the environment, or null. Read only where the process runs with the rights of
// whoever started it: a set-user-ID or set-group-ID program takes no settings from its caller.
const char* process_setting(const char* name);

// When the process runs with rights its caller lacks (set-user-ID, set-group-ID, file
// capabilities: the kernel's AT_SECURE), empties the environment but for DISPLAY and XAUTHORITY,
// which the window needs (XAUTHORITY, or HOME's .Xauthority, then names a descriptor of that
// file, held open, and only when the real user may read it); otherwise does nothing. The
// libraries loaded later read their settings with plain getenv, and some settings name code to
// load. Call it before any of them is loaded and before a second thread exists.
void process_environment_scrub();

// Extended precision, round to nearest; the exception masks stay as they are.
void process_fpu_setup();
// The current x87 control word (for tests); 0 where there is no x87 unit.
uint16_t process_fpu_control_word();

// Registers a routine to run at process exit; the last registered runs first.
void process_at_exit(void (*handler)());

// Ends the process with the code, running the exit handlers.
[[noreturn]] void process_exit(int32_t code);

}  // namespace bp
