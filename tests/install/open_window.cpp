// open_window: opens a small window through the installed library, as an embedding program
// would, with nothing set: the library must find SDL2 by itself. Says so and ends.
#include <bildpuffer/bildpuffer.hpp>

#include <cstdio>

int main() {
  bp::Screen screen(160, 120, 32, bp::PresentationKind::window);
  if (!screen) {
    std::fprintf(stderr, "open_window: %s\n", screen.result().message().c_str());
    return 1;
  }
  std::printf("window open\n");
  return 0;
}
