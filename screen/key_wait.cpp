// The key wait while a screen is open. Without a time limit it sleeps until the key ring
// signals a stored key; a timed wait tests the key-pressed flag every 50 ms. Neither holds the
// lock while it sleeps or pauses, so the window's thread can store keys in between. A
// presentation that reads keys only while someone waits (headless, from standard input) is told
// when such a wait begins and ends; a pause too short to look at keys reads nothing.
#include "core/console.h"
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

// The presentation reads keys for the life of this object, unless a key is waiting already (the
// wait then ends at once and needs none read).
class KeyReading {
 public:
  KeyReading() {
    GraphicsScreen* s = screen_current();
    if (!s || !s->presentation || !s->presentation->key_wait_begin) return;
    {
      ScreenLockGuard lock;
      if (key_buffer().key_pressed != 0) return;
    }
    presentation_ = s->presentation;
    presentation_->key_wait_begin();
  }
  ~KeyReading() {
    if (presentation_) presentation_->key_wait_end();
  }
  KeyReading(const KeyReading&) = delete;
  KeyReading& operator=(const KeyReading&) = delete;

 private:
  const PresentationMethod* presentation_ = nullptr;
};
}  // namespace

void screen_key_wait(int32_t milliseconds) {
  if (milliseconds == -1) {
    KeyReading reading;
    key_pressed_wait(input_ended);
    return;
  }
  if (milliseconds >= 100) {
    KeyReading reading;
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
