#include "platform/sdl_load.h"

#include "platform/library_load.h"

namespace bp {

namespace {

LibraryTable<SdlFunctions> g_sdl;

}  // namespace

const SdlFunctions* sdl_load(PresentFailure* why) {
  return g_sdl.load([why](SdlFunctions& functions) {
    // Lazy: SDL pulls in some fifty libraries, and binding all their functions now would slow the
    // window's start; each of ours is looked up below, so a missing one still fails here.
    char error[sizeof PresentFailure::text];
    const char* missing = nullptr;
    const LibraryFill filled =
        library_fill(SDL_LIBRARY_SONAME, error, sizeof error, &missing, [&functions](LibraryFinder& find) {
#define BP_SDL_FIND(name) find("SDL_" #name, &functions.SDL_##name);
          BP_SDL_FUNCTIONS(BP_SDL_FIND)
          BP_SDL_FIND(GetWindowWMInfo)
#undef BP_SDL_FIND
        });
    if (filled == LibraryFill::unopened) {
      present_failure_set(why, "SDL2 cannot be loaded (%s)", error);
    } else if (filled == LibraryFill::incomplete) {
      present_failure_set(why, "SDL2 cannot be used (%s lacks %s)", SDL_LIBRARY_SONAME, missing);
    }
    // SDL stays loaded: it and the window system's libraries are not made to be unloaded.
    return filled == LibraryFill::complete;
  });
}

const SdlFunctions* sdl_loaded() { return g_sdl.get(); }

}  // namespace bp
