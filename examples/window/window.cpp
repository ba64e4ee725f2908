// window PICTURE: shows a picture in a window under a line that names it, and waits for a key.
// Without a display (BILDPUFFER_PRESENTATION=headless) the key is read from standard input.
#include <bildpuffer/bildpuffer.hpp>

#include <algorithm>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: window PICTURE\n");
    return 2;
  }
  bp::Decoded picture = bp::decode(argv[1]);
  if (!picture) {
    std::fprintf(stderr, "window: cannot load %s: %s\n", argv[1], picture.result.message().c_str());
    return 1;
  }
  const bp::Geometry g = picture.image.geometry();
  const std::string line = std::to_string(g.width) + " x " + std::to_string(g.height) + ", press a key";

  // A line of text is 8 pixels high and 8 wide a character: the picture goes below it.
  bp::screen_headless_keys_set(bp::HeadlessKeys::standard_input);
  bp::Screen screen(std::max(g.width, static_cast<int32_t>(line.size()) * 8), g.height + 8);
  if (!screen) {
    std::fprintf(stderr, "window: no window: %s\n", screen.result().message().c_str());
    return 1;
  }
  screen.print(line);
  if (bp::Result shown = screen.put(picture.image, 0, 8); !shown) {
    std::fprintf(stderr, "window: cannot show %s: %s\n", argv[1], shown.message().c_str());
    return 1;
  }
  screen.wait_for_key();
  std::printf("%s: %d x %d shown\n", argv[1], g.width, g.height);
  return 0;
}
