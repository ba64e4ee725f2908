// The real window, drawn with SDL2.
#include "platform/presentation.h"

namespace bp {

namespace {
bool sdl_open(const PresentRequest&, const PresentSource&) { return false; }
void sdl_close() {}
const PresentationMethod kWindow[] = {
    {"sdl2", sdl_open, sdl_close, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
}  // namespace

const PresentationMethod* presentation_window_methods() { return kWindow; }

}  // namespace bp
