/*
 * Keeps key codes in a ring of 16 slots and puts threads to sleep until one arrives. A push runs
 * under a lock its caller already holds; pop, take and wait lock for themselves. The pressed flag
 * stands apart from the ring: taking it leaves the codes queued.
 */
#include "screen/key_buffer.h"

#include <condition_variable>

#include "screen/graphics_screen.h"
#include "screen/screen_lock.h"

namespace bp {

namespace {
KeyBuffer g_keys = {};  // one per process, never reset
// Signalled by every store; the waits sleep on it under the screen lock.
std::condition_variable g_key_stored;
int32_t g_sleepers = 0;  // guarded by the screen lock
}  // namespace

KeyBuffer& key_buffer() { return g_keys; }

void key_buffer_push(int32_t code) {
  g_keys.entries[g_keys.write_index] = code;
  int32_t next = (g_keys.write_index + 1) % 16;
  // Equal indices mean empty, so at most 15 codes fit: with read 0 and write 15, next is 0 and
  // read moves to 1, dropping the oldest.
  if (next == g_keys.read_index) g_keys.read_index = (next + 1) % 16;
  g_keys.write_index = next;
  g_keys.key_pressed = 1;
  key_buffer_wake();
}

void key_buffer_wake() {
  if (g_sleepers > 0) g_key_stored.notify_all();
}

int32_t key_buffer_pop() {
  ScreenLockGuard lock;
  int32_t code = 0;
  if (g_keys.read_index != g_keys.write_index) {
    code = g_keys.entries[g_keys.read_index];
    g_keys.read_index = (g_keys.read_index + 1) % 16;
  }
  // Cleared even when more codes remain queued.
  g_keys.key_pressed = 0;
  return code;
}

int32_t key_pressed_take() {
  ScreenLockGuard lock;
  int32_t pressed = g_keys.key_pressed;
  g_keys.key_pressed = 0;
  return pressed;
}

int32_t key_pressed_wait(bool (*no_key_can_come)()) {
  if (!screen_current()) return 0;
  ScreenLockGuard lock;
  while (g_keys.key_pressed == 0 && !no_key_can_come()) {
    ++g_sleepers;
    screen_lock_wait(g_key_stored);
    --g_sleepers;
  }
  int32_t pressed = g_keys.key_pressed;
  g_keys.key_pressed = 0;
  return pressed;
}

int32_t key_buffer_sleepers() {
  ScreenLockGuard lock;
  return g_sleepers;
}

}  // namespace bp
