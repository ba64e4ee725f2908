// The process's text console and small timing services.
#pragma once
#include <cstddef>
#include <cstdint>

namespace bp {

// Writes to standard output (line ends "\r\n" become "\n" on this platform).
void platform_console_write(const char* chars, size_t length);
// Waits for one key on the console: one key press on a terminal (no Enter needed), one byte on
// a pipe or file; returns at once at the end of input.
void platform_console_wait_key();
// Waits up to timeout_ms for one key (or byte) on the console and stores its code in *code;
// false when none came. Sets *ended when standard input has reached its end.
bool platform_console_read_key(int32_t timeout_ms, int32_t* code, bool* ended);
void platform_pause_ms(int32_t milliseconds);

}  // namespace bp
