// The least an SDL2 program does to show an 800 x 600 window: the yardstick for how fast our
// program's window appears (tools/launch_time.py). Ends on a key, the close button or SIGTERM.
#include <SDL.h>

int main(int, char**) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* window = SDL_CreateWindow("sdl_window_minimal", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                        800, 600, SDL_WINDOW_SHOWN);
  if (!window) return 1;
  SDL_Event event;
  while (SDL_WaitEvent(&event)) {
    if (event.type == SDL_QUIT || event.type == SDL_KEYDOWN) break;
  }
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
