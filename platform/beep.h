// A tone through the sound device. It is queued and plays on while the caller goes on, so a
// beep never holds up drawing. The device is SDL2's: before a window loaded SDL2 in the process,
// or without a sound device, nothing is heard.
#pragma once
#include <cstdint>

namespace bp {

void platform_beep(int32_t frequency, int32_t milliseconds);

// The tone on SDL2's sound device (beep_sdl.cpp). The device is SDL2's: a run that never opened
// a window stays silent and loads nothing.
void sdl_beep(int32_t frequency, int32_t milliseconds);

// Tests listen here instead of on the device; null gives the device back.
using BeepHook = void (*)(int32_t frequency, int32_t milliseconds);
void platform_beep_hook_set(BeepHook hook);

}  // namespace bp
