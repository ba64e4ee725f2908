// The process's text console and small timing services.
#pragma once
#include <cstddef>
#include <cstdint>

namespace bp {

// Writes to standard output (line ends "\r\n" become "\n" on this platform).
void platform_console_write(const char* chars, size_t length);

// One key press: on a terminal (switched to raw mode: no Enter needed, no echo, restored when
// the program ends) the bytes of one key, translated to a key code (code page 437 character, '?'
// for a character code page 437 lacks, or extended key k * 256 + 255; -1 for a key without one);
// from a pipe or file one byte.
struct KeyPress {
  bool pressed;
  int32_t code;
};
// Waits up to timeout_ms (-1: no limit) for a key press. Sets *ended at the end of input.
KeyPress platform_console_key_press(int32_t timeout_ms, bool* ended);
// For readers that want a code: waits without a time limit for a key press, until a byte can be
// read from wake_fd (which is left there). False when woken and for a key without a code.
bool platform_console_read_key_until(int wake_fd, int32_t* code, bool* ended);
// Waits for one key press; returns at once at the end of input. A terminal leaves raw mode
// afterwards.
void platform_console_wait_key();

// Gives a terminal its own settings back now; the next key read makes it raw again.
void platform_console_restore();

void platform_pause_ms(int32_t milliseconds);
// Tests take the pauses here instead of sleeping; null sleeps again.
using PauseHook = void (*)(int32_t milliseconds);
void platform_pause_hook_set(PauseHook hook);

}  // namespace bp
