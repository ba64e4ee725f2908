// The process's text console and small timing services.
#pragma once
#include <cstddef>
#include <cstdint>

namespace bp {

// Writes to standard output (line ends "\r\n" become "\n" on this platform).
void platform_console_write(const char* chars, size_t length);

// A key session: while one runs, a terminal on standard input is in raw mode (no Enter needed,
// no echo) and SIGINT, SIGTERM, SIGHUP and the crash signals give the terminal back before the
// handler found in place (or the default action) takes them. The end puts the terminal's settings
// and those handlers back exactly. Nothing happens when standard input is no terminal. Sessions
// nest; each begin needs its end, on the thread that began it.
void platform_console_keys_begin();
void platform_console_keys_end();

// One key press: on a terminal the bytes of one key, translated to a key code (code page 437
// character, '?' for a character code page 437 lacks, or extended key k * 256 + 255; -1 for a
// key without one); from a pipe or file one byte.
struct KeyPress {
  bool pressed;
  int32_t code;
};
// Waits up to timeout_ms (-1: no limit) for a key press, in a key session of its own (or the
// caller's). Sets *ended at the end of input.
KeyPress platform_console_key_press(int32_t timeout_ms, bool* ended);
// For readers that want a code, inside a key session the caller holds: waits without a time
// limit for a key press, until a byte can be read from wake_fd (which is left there). False when
// woken and for a key without a code.
bool platform_console_read_key_until(int wake_fd, int32_t* code, bool* ended);
// Waits for one key press in a key session; returns at once at the end of input.
void platform_console_wait_key();

void platform_pause_ms(int32_t milliseconds);
// Tests take the pauses here instead of sleeping; null sleeps again.
using PauseHook = void (*)(int32_t milliseconds);
void platform_pause_hook_set(PauseHook hook);

}  // namespace bp
