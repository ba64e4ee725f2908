// The window of a library built without it (BILDPUFFER_WINDOW off, or SDL2's headers missing): a
// window cannot open, and says why, and the tone stays silent. The headless presentation works as
// in every build.
#include "platform/beep.h"
#include "platform/presentation.h"

namespace bp {

namespace {

bool absent_open(const PresentRequest&, const PresentSource&, PresentFailure* why) {
  present_failure_set(why, "this build of the library has no window");
  return false;
}

void absent_close() {}

const PresentationMethod kAbsent[] = {
    {"absent", absent_open, absent_close, nullptr, nullptr, nullptr, nullptr, nullptr}};

}  // namespace

std::span<const PresentationMethod> presentation_window_methods() { return kAbsent; }

void sdl_beep(int32_t, int32_t) {}

}  // namespace bp
