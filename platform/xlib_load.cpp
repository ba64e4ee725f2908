#include "platform/xlib_load.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

namespace bp {

namespace {

std::mutex g_load_lock;
XlibFunctions g_functions;
std::atomic<const XlibFunctions*> g_loaded{nullptr};

}  // namespace

const XlibFunctions* xlib_load() {
  if (const XlibFunctions* loaded = g_loaded.load(std::memory_order_acquire)) return loaded;
  std::lock_guard<std::mutex> guard(g_load_lock);
  if (const XlibFunctions* loaded = g_loaded.load(std::memory_order_acquire)) return loaded;
  // SDL's X11 driver has mapped the library already: this only finds it.
  void* library = ::dlopen(XLIB_LIBRARY_SONAME, RTLD_LAZY | RTLD_LOCAL);
  if (!library) return nullptr;
  XlibFunctions functions{};
  bool complete = true;
#define BP_XLIB_FIND(name)                                                                  \
  functions.name = reinterpret_cast<decltype(functions.name)>(::dlsym(library, #name)); \
  complete = complete && functions.name;
  BP_XLIB_FUNCTIONS(BP_XLIB_FIND)
#undef BP_XLIB_FIND
  if (!complete) {
    ::dlclose(library);
    return nullptr;
  }
  g_functions = functions;
  g_loaded.store(&g_functions, std::memory_order_release);
  return &g_functions;
}

}  // namespace bp
