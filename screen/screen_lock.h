// The screen lock: one mutex per screen that drawing threads and the presentation share, taken
// through screen_lock and screen_unlock (bildpuffer/screen.h), nesting per thread.
#pragma once
#include <condition_variable>

namespace bp {

struct GraphicsScreen;

// Called with the lock held: releases it entirely while the thread sleeps on `signal`, and holds
// it again at the same depth once woken (which may be spurious: callers test their condition).
void screen_lock_wait(std::condition_variable& signal);

// Lets go of the calling thread's hold on the screen's lock at any depth (the screen closes).
void screen_lock_drop(GraphicsScreen* s);

}  // namespace bp
