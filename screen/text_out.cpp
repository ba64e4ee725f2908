// Text output onto the graphics screen.
#include "screen/screen_console.h"

namespace bp {

void screen_text_out(const char* chars, int32_t length, int32_t flags) {
  (void)chars;
  (void)length;
  (void)flags;
}

}  // namespace bp
