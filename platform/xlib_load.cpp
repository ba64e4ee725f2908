#include "platform/xlib_load.h"

#include "platform/library_load.h"

namespace bp {

namespace {

LibraryTable<XlibFunctions> g_xlib;

}  // namespace

const XlibFunctions* xlib_load() {
  return g_xlib.load([](XlibFunctions& functions) {
    // SDL's X11 driver has mapped the library already: this only finds it.
    void* library = library_open(XLIB_LIBRARY_SONAME, nullptr, 0);
    if (!library) return false;
    bool complete = true;
#define BP_XLIB_FIND(name)                                                                         \
  functions.name = reinterpret_cast<decltype(functions.name)>(library_symbol(library, #name)); \
  complete = complete && functions.name;
    BP_XLIB_FUNCTIONS(BP_XLIB_FIND)
#undef BP_XLIB_FIND
    if (!complete) library_close(library);
    return complete;
  });
}

}  // namespace bp
