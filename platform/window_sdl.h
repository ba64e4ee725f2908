// The SDL2 window and tone. They are built into the window module only, which hands them to the
// screen through platform/presentation.h.
#pragma once
#include <cstdint>
#include <span>

#include "platform/presentation.h"

namespace bp {

std::span<const PresentationMethod> sdl_window_methods();
// A tone through the sound device, queued so that it plays on while the caller goes on.
void sdl_beep(int32_t frequency, int32_t milliseconds);

}  // namespace bp
