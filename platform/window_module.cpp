// The window module's one exported function: what the screen loads when it opens a window.
#include "platform/presentation.h"
#include "platform/window_sdl.h"

namespace {

const bp::PresentationModule* module_record() {
  static const bp::PresentationModule record = {bp::PRESENTATION_MODULE_ABI, bp::sdl_window_methods().data(),
                                                bp::sdl_window_methods().size(), bp::sdl_beep};
  return &record;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const bp::PresentationModule* bildpuffer_presentation_module() {
  return module_record();
}
