#include "platform/xlib_guard.h"

#if defined(SDL_VIDEO_DRIVER_X11)
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <atomic>
#include <type_traits>

#include "platform/sdl_load.h"
#include "platform/xlib_load.h"

namespace bp {

namespace {

static_assert(std::is_same_v<decltype(SdlFunctions::SDL_GetWindowWMInfo), decltype(&::SDL_GetWindowWMInfo)>);

std::atomic<bool> g_display_lost{false};
std::atomic<bool> g_window_gone{false};  // cleared when a window is made

// Xlib calls both on the thread that found the connection broken, which is the presentation
// thread (it makes every call once the window exists and these are set): first the process-wide
// handler, whose default prints a line and calls exit(1), then the display's exit handler.
// Returning from both leaves the display dead: every later Xlib call on it does nothing.
XIOErrorHandler g_previous_io_handler = nullptr;
bool g_io_handler_set = false;
std::atomic<XID> g_window_xid{0};  // the open window's, for the error handler below

int x_io_error(Display*) { return 0; }
void x_connection_lost(Display*, void*) { g_display_lost = true; }

// SDL wakes its event wait with an event sent to the window over a second connection of its
// own; the server may take a wake sent just before the window is destroyed after the destroying
// request of the first connection, and answer BadWindow, whose default handling ends the
// process. Such a wake had nothing left to wake: it is let go; every other error goes on to the
// handler there was before.
XErrorHandler g_previous_error_handler = nullptr;
bool g_error_handler_set = false;

int x_error(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
  // Our window destroyed by another client: Xlib's default would end the process (from the
  // presentation thread, whose exit handlers cannot then join it). The window counts as closed.
  const XID window = g_window_xid.load();
  if (window != 0 && error->resourceid == window && (error->error_code == BadWindow || error->error_code == BadDrawable)) {
    g_window_gone = true;
    return 0;
  }
  return g_previous_error_handler ? g_previous_error_handler(display, error) : 0;
}

}  // namespace

void xlib_guard_errors() {
  if (!g_error_handler_set) {
    if (const XlibFunctions* x = xlib_load()) {
      g_previous_error_handler = x->XSetErrorHandler(x_error);
      g_error_handler_set = true;
    }
  }
  g_window_gone = false;
}

void xlib_unguard_errors() {
  if (g_error_handler_set) xlib_load()->XSetErrorHandler(g_previous_error_handler);
  g_error_handler_set = false;
}

void xlib_guard_connection(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  const XlibFunctions* x = xlib_load();
  if (x && sdl().SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11 && info.info.x11.display) {
    g_window_xid = info.info.x11.window;
    g_previous_io_handler = x->XSetIOErrorHandler(x_io_error);
    g_io_handler_set = true;
    x->XSetIOErrorExitHandler(info.info.x11.display, x_connection_lost, nullptr);
  }
}

void xlib_unguard_connection() {
  g_window_xid = 0;
  if (g_io_handler_set) xlib_load()->XSetIOErrorHandler(g_previous_io_handler);
  g_io_handler_set = false;
}

bool xlib_display_lost() { return g_display_lost.load(); }
bool xlib_window_gone() { return g_window_gone.load(); }

}  // namespace bp

#else

namespace bp {

void xlib_guard_errors() {}
void xlib_unguard_errors() {}
void xlib_guard_connection(SDL_Window*) {}
void xlib_unguard_connection() {}
bool xlib_display_lost() { return false; }
bool xlib_window_gone() { return false; }

}  // namespace bp

#endif
