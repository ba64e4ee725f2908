// The key wait while a screen is open. Without a time limit it sleeps until the key ring
// signals a stored key; a timed wait tests the key-pressed flag every 50 ms. Neither holds the
// lock while it sleeps or pauses, so the window's thread can store keys in between.
#include "app/console.h"
#include "platform/console.h"
#include "platform/presentation.h"
#include "screen/graphics_screen.h"
#include "screen/key_buffer.h"
#include "screen/screen_console.h"

namespace bp {

namespace {
// With a headless presentation whose input has ended no key can come: waiting would hang.
// Called under the screen lock.
bool input_ended() {
  GraphicsScreen* s = screen_current();
  return s && s->presentation && s->presentation->input_ended && s->presentation->input_ended();
}
}  // namespace

void screen_key_wait(int32_t milliseconds) {
  if (milliseconds == -1) {
    key_pressed_wait(input_ended);
    return;
  }
  if (milliseconds >= 100) {
    while (milliseconds > 50) {
      if (key_pressed_take() == 1) return;
      platform_pause_ms(50);
      milliseconds -= 50;
    }
    platform_pause_ms(milliseconds);
    return;
  }
  if (milliseconds > 0) platform_pause_ms(milliseconds);
}

const ConsoleOps* screen_console_ops() {
  static const ConsoleOps ops = {screen_text_out, screen_key_wait};
  return &ops;
}

}  // namespace bp
