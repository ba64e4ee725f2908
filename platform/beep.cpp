#include "platform/beep.h"

#include <atomic>

#include "platform/presentation.h"

namespace bp {

namespace {
std::atomic<BeepHook> g_hook{nullptr};
}

void platform_beep(int32_t frequency, int32_t milliseconds) {
  if (BeepHook hook = g_hook.load()) {
    hook(frequency, milliseconds);
    return;
  }
  // The sound device is the window module's: a run that never opened a window stays silent.
  if (const PresentationModule* module = presentation_module_loaded()) module->beep(frequency, milliseconds);
}

void platform_beep_hook_set(BeepHook hook) { g_hook.store(hook); }

}  // namespace bp
