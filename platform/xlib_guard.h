// Keeps Xlib from ending the process when the X server goes away or another client destroys the
// window (platform/xlib_guard.cpp). Xlib would then end it from the presentation thread, whose
// exit handlers would try to join that thread from itself; instead the loss is only recorded, and
// the window reports it as a close request. Without SDL's X11 driver every call does nothing and
// nothing is ever lost.
#pragma once
#include <SDL.h>

namespace bp {

// Before SDL starts, on the opening thread: a late wake's BadWindow is let go (SDL's own handler
// passes errors on to this one), and a window gone from an earlier open is forgotten.
void xlib_guard_errors();
// Once SDL has closed its connections: the error handler there was before comes back.
void xlib_unguard_errors();

// Once the window exists: a broken connection and the window's destruction by another client are
// recorded (xlib_display_lost, xlib_window_gone) rather than ending the process.
void xlib_guard_connection(SDL_Window* window);
// After the display is closed: other displays of the process get Xlib's default back.
void xlib_unguard_connection();

// Set by the presentation thread when the connection to the X server broke; read by any thread.
// SDL cannot be shut down or started again on a dead connection (it would wait for X events for
// ever), so it is then left as it is and every later open fails.
bool xlib_display_lost();
// Set when another client destroyed the open window (the server answers every request on it with
// an error, which is then let go): the window counts as closed.
bool xlib_window_gone();

}  // namespace bp
