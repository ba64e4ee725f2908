// Turns SDL2 keyboard and text events into the key codes the KeyBuffer stores: code page 437
// characters, extended keys as BIOS scan codes (k * 256 + 255) by modifier state.
#pragma once
#include <SDL.h>

#include <cstdint>

namespace bp {

// Calls push once for every code the event yields (none for modifier keys alone; '?' for a typed
// character that code page 437 lacks). Runs on the window's thread under the presentation lock.
void window_keys_from_event(const SDL_Event& event, void (*push)(int32_t code));

}  // namespace bp
