// Key codes and the key wait. Codes 0-255 are code page 437 characters, k * 256 + 255 an
// extended key with the PC BIOS keyboard code k, and one code stands for the window's close
// request. Threads: bildpuffer/screen.h.
#pragma once
#include <cstdint>

#include "bildpuffer/export.h"

namespace bp {

// The code of an extended key from its BIOS keyboard code (Up 0x48 gives 0x48FF).
constexpr int32_t key_extended(int32_t bios_code) { return bios_code * 256 + 255; }

// Stored when the user asks to close the window; the window stays open.
constexpr int32_t KEY_CLOSE_REQUEST = 0x6BFF;

// Waits for a key: -1 without a time limit, else up to that many milliseconds. While a screen is
// open, -1 ends at a key pressed (or a close request) since the last wait, at once when one is
// waiting, and at once on a headless screen on which no key can come (no keyboard, or its
// standard input ended: HeadlessKeys in bildpuffer/screen.h). A time of 100 ms or more looks for
// such a key at its start and every 50 ms while more than 50 ms are left, then pauses the rest; a
// key that comes in that rest is left for the next wait. A time of 1 to 99 ms only pauses and
// looks at no key; a timed wait on a headless screen on which no key can come lasts its time.
// Without a screen, -1 waits for a key on standard input (its end ends the wait; a terminal is
// raw only meanwhile, as HeadlessKeys tells) and a time only pauses. Never call it while holding the screen lock. Records no error number.
BILDPUFFER_API void wait_for_key(int32_t milliseconds);

}  // namespace bp
