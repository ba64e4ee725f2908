// The process's ring of key codes, filled by the window's thread and read by the key wait.
// The codes are those of bildpuffer/keys.h.
#pragma once
#include <cstdint>

#include "bildpuffer/keys.h"

namespace bp {

struct KeyBuffer {
  int32_t entries[16];
  int32_t read_index;
  int32_t write_index;
  int32_t key_pressed;
};

// Stores a code, dropping the oldest when 15 are held, and wakes a sleeping key wait. The caller
// holds the screen's lock.
void key_buffer_push(int32_t code);
// The oldest code, or 0 when empty; clears key_pressed. Takes the screen lock.
int32_t key_buffer_pop();
// Returns key_pressed and clears it, under the screen lock.
int32_t key_pressed_take();
// Sleeps, without the screen lock, until a code was stored since the flag was last taken or
// `no_key_can_come` (tested under the lock) says so; takes the flag and returns it. Returns 0
// at once while no screen is open.
int32_t key_pressed_wait(bool (*no_key_can_come)());
// Wakes the sleeping key waits to test their condition again. The caller holds the screen's lock.
void key_buffer_wake();
// The threads asleep in key_pressed_wait, under the screen lock (for tests).
int32_t key_buffer_sleepers();
// The process-wide ring (for tests and the key wait).
KeyBuffer& key_buffer();

}  // namespace bp
