// The console operations that screen_open routes to the graphics screen.
#pragma once
#include <cstdint>

#include "core/console.h"

namespace bp {

const ConsoleOps* screen_console_ops();

// Text output onto the screen's work page at the text cursor.
void screen_text_out(const char* chars, int32_t length);
// The key wait while a screen is open: watches the key-pressed flag of the KeyBuffer.
void screen_key_wait(int32_t milliseconds);

}  // namespace bp
