#include "platform/xlib_load.h"

#include "platform/library_load.h"

namespace bp {

namespace {

LibraryTable<XlibFunctions> g_xlib;

}  // namespace

const XlibFunctions* xlib_load() {
  return g_xlib.load([](XlibFunctions& functions) {
    // SDL's X11 driver has mapped the library already: this only finds it.
    const char* missing = nullptr;
    return library_fill(XLIB_LIBRARY_SONAME, nullptr, 0, &missing, [&table = functions](LibraryFinder& find) {
             BP_XLIB_FUNCTIONS(BP_LIBRARY_FIND)
           }) == LibraryFill::complete;
  });
}

}  // namespace bp
