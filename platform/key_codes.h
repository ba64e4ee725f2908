// Key codes as the KeyBuffer holds them: 0-255 a code page 437 character, k * 256 + 255 an
// extended key with the PC BIOS keyboard code k, and the window's close request.
#pragma once
#include <cstdint>

namespace bp {

// The code of an extended key from its BIOS keyboard code (Up 0x48 gives 0x48FF).
constexpr int32_t key_extended(int32_t bios_code) { return bios_code * 256 + 255; }

// Stored when the user asks to close the window; the window stays open.
constexpr int32_t KEY_CLOSE_REQUEST = 0x6BFF;

}  // namespace bp
