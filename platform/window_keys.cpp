#include "platform/window_keys.h"

namespace bp {

void window_keys_from_event(const SDL_Event& event, void (*push)(int32_t code)) {
  // Until the full translation is in place: typed ASCII characters and Enter.
  if (event.type == SDL_TEXTINPUT) {
    for (const char* p = event.text.text; *p; ++p) {
      if (static_cast<unsigned char>(*p) < 128) push(static_cast<unsigned char>(*p));
    }
  } else if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_RETURN) {
    push(13);
  }
}

}  // namespace bp
