#include "screen/screen_lock.h"

#include <mutex>

#include "platform/presentation.h"
#include "screen/draw_target.h"
#include "screen/graphics_screen.h"

namespace bp {

namespace {

// The calling thread's nesting depth of screen_lock, for the screen with id t_lock_screen only:
// a depth left over from a screen closed meanwhile counts as none.
thread_local int32_t t_lock_depth = 0;
thread_local int32_t t_lock_screen = 0;

int32_t& lock_depth(const GraphicsScreen* s) {
  if (t_lock_screen != s->id) {
    t_lock_screen = s->id;
    t_lock_depth = 0;
  }
  return t_lock_depth;
}

// The presentation sleeps until told that rows changed; it is told as the lock is let go, when
// the marked rows are complete. Called with the lock held.
void wake_presentation(GraphicsScreen* s) {
  if (s->rows_marked && s->presentation && s->presentation->wake) s->presentation->wake();
  s->rows_marked = false;
}

}  // namespace

void screen_lock() {
  GraphicsScreen* s = screen_current();
  if (!s) return;
  int32_t& depth = lock_depth(s);
  if (depth == 0) s->presentation_lock.lock();
  ++depth;
}

void screen_unlock(int32_t first_row, int32_t last_row) {
  GraphicsScreen* s = screen_current();
  if (!s) return;
  if (last_row < 0) last_row = s->height - 1;
  if (s->visible_page == draw_target_current()->work_page) {
    if (first_row < 0) first_row = 0;
    if (first_row <= last_row && last_row < s->height) screen_mark_rows(s, first_row, last_row);
  }
  int32_t& depth = lock_depth(s);
  if (depth == 0) return;
  if (--depth > 0) return;
  wake_presentation(s);
  s->presentation_lock.unlock();
}

void screen_lock_wait(std::condition_variable& signal) {
  GraphicsScreen* s = screen_current();
  if (!s || lock_depth(s) == 0) return;
  wake_presentation(s);
  std::unique_lock<std::mutex> held(s->presentation_lock, std::adopt_lock);
  signal.wait(held);
  held.release();
}

void screen_lock_drop(GraphicsScreen* s) {
  int32_t& depth = lock_depth(s);
  if (depth == 0) return;
  depth = 0;
  s->presentation_lock.unlock();
}

}  // namespace bp
