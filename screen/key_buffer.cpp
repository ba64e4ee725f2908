#include "screen/key_buffer.h"

#include "screen/graphics_screen.h"

namespace bp {

namespace {
KeyBuffer g_keys = {};  // one per process, never reset
}

KeyBuffer& key_buffer() { return g_keys; }

void key_buffer_push(int32_t code) {
  g_keys.entries[g_keys.write_index] = code;
  int32_t next = (g_keys.write_index + 1) % 16;
  if (next == g_keys.read_index) g_keys.read_index = (next + 1) % 16;
  g_keys.write_index = next;
  g_keys.key_pressed = 1;
}

int32_t key_buffer_pop() {
  ScreenLockGuard lock;
  int32_t code = 0;
  if (g_keys.read_index != g_keys.write_index) {
    code = g_keys.entries[g_keys.read_index];
    g_keys.read_index = (g_keys.read_index + 1) % 16;
  }
  g_keys.key_pressed = 0;
  return code;
}

int32_t key_pressed_take() {
  ScreenLockGuard lock;
  int32_t pressed = g_keys.key_pressed;
  g_keys.key_pressed = 0;
  return pressed;
}

}  // namespace bp
