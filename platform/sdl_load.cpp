#include "platform/sdl_load.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

namespace bp {

namespace {

std::mutex g_load_lock;
SdlFunctions g_functions;
std::atomic<const SdlFunctions*> g_loaded{nullptr};

}  // namespace

const SdlFunctions* sdl_load(PresentFailure* why) {
  if (const SdlFunctions* loaded = g_loaded.load(std::memory_order_acquire)) return loaded;
  std::lock_guard<std::mutex> guard(g_load_lock);
  if (const SdlFunctions* loaded = g_loaded.load(std::memory_order_acquire)) return loaded;
  // Lazy: SDL pulls in some fifty libraries, and binding all their functions now would slow the
  // window's start; each of ours is looked up below, so a missing one still fails here.
  void* library = ::dlopen(SDL_LIBRARY_SONAME, RTLD_LAZY | RTLD_LOCAL);
  if (!library) {
    const char* error = ::dlerror();
    present_failure_set(why, "SDL2 cannot be loaded (%s)", error ? error : SDL_LIBRARY_SONAME);
    return nullptr;
  }
  SdlFunctions functions{};
  const char* missing = nullptr;
#define BP_SDL_FIND(name)                                                                 \
  functions.SDL_##name = reinterpret_cast<decltype(functions.SDL_##name)>(::dlsym(library, "SDL_" #name)); \
  if (!functions.SDL_##name && !missing) missing = "SDL_" #name;
  BP_SDL_FUNCTIONS(BP_SDL_FIND)
  BP_SDL_FIND(GetWindowWMInfo)
#undef BP_SDL_FIND
  if (missing) {
    present_failure_set(why, "SDL2 cannot be used (%s lacks %s)", SDL_LIBRARY_SONAME, missing);
    ::dlclose(library);
    return nullptr;
  }
  // SDL stays loaded: it and the window system's libraries are not made to be unloaded.
  g_functions = functions;
  g_loaded.store(&g_functions, std::memory_order_release);
  return &g_functions;
}

const SdlFunctions* sdl_loaded() { return g_loaded.load(std::memory_order_acquire); }

}  // namespace bp
