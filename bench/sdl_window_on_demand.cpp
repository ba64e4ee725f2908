// The minimal SDL2 window program of sdl_window_minimal.cpp with SDL loaded by dlopen when the
// window is wanted, as our window does: what loading SDL on demand costs before a window
// can appear, without anything of ours (tools/launch_time.py). Ends on a key, the close button
// or SIGTERM.
#include <SDL.h>
#include <dlfcn.h>

namespace {
template <typename F>
F find(void* library, const char* name) {
  return reinterpret_cast<F>(dlsym(library, name));
}
}  // namespace

int main(int, char**) {
  void* sdl = dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_LOCAL);
  if (!sdl) return 1;
  auto init = find<decltype(&SDL_Init)>(sdl, "SDL_Init");
  auto create = find<decltype(&SDL_CreateWindow)>(sdl, "SDL_CreateWindow");
  auto wait = find<decltype(&SDL_WaitEvent)>(sdl, "SDL_WaitEvent");
  auto destroy = find<decltype(&SDL_DestroyWindow)>(sdl, "SDL_DestroyWindow");
  auto quit = find<decltype(&SDL_Quit)>(sdl, "SDL_Quit");
  if (!init || !create || !wait || !destroy || !quit || init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* window = create("sdl_window_on_demand", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 800, 600,
                              SDL_WINDOW_SHOWN);
  if (!window) return 1;
  SDL_Event event;
  while (wait(&event)) {
    if (event.type == SDL_QUIT || event.type == SDL_KEYDOWN) break;
  }
  destroy(window);
  quit();
  return 0;
}
