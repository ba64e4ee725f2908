/*
 * Routes a tone to the hook when one is set, else to SDL.
 */
#include "platform/beep.h"

#include <atomic>

namespace bp {

namespace {
std::atomic<BeepHook> g_hook{nullptr};
}

void platform_beep(int32_t frequency, int32_t milliseconds) {
  // Loaded once, so the pointer tested is the one called.
  if (BeepHook hook = g_hook.load()) {
    hook(frequency, milliseconds);
    return;
  }
  sdl_beep(frequency, milliseconds);
}

void platform_beep_hook_set(BeepHook hook) { g_hook.store(hook); }

}  // namespace bp
