// The few Xlib functions the window calls itself (its error handlers), opened by libX11's soname
// like SDL2 (platform/sdl_load.h), so that nothing links Xlib.
#pragma once
#include <X11/Xlib.h>

namespace bp {

#define BP_XLIB_FUNCTIONS(F) F(XSetErrorHandler) F(XSetIOErrorHandler) F(XSetIOErrorExitHandler)

struct XlibFunctions {
#define BP_XLIB_MEMBER(name) decltype(&::name) name;
  BP_XLIB_FUNCTIONS(BP_XLIB_MEMBER)
#undef BP_XLIB_MEMBER
};

constexpr char XLIB_LIBRARY_SONAME[] = "libX11.so.6";

// Opens Xlib and fills the table on the first call that succeeds; null when it cannot be opened
// or lacks a function (the window then goes without its guards). Safe from any thread.
const XlibFunctions* xlib_load();

}  // namespace bp
