// decode PICTURE: prints the picture's size and its first (top-left) pixel. No screen, no
// window, no thread: one call gives an image of the picture's own size in 4-byte pixels.
#include <bildpuffer/bildpuffer.hpp>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: decode PICTURE\n");
    return 2;
  }
  bp::Decoded d = bp::decode(argv[1]);
  if (!d) {
    std::fprintf(stderr, "decode: %s: %s\n", argv[1], d.result.message().c_str());
    return 1;
  }
  const bp::Geometry g = d.image.geometry();
  auto row = d.image.row(0);  // blue, green, red, alpha
  std::printf("%d x %d, first pixel #%02x%02x%02x alpha %u\n", g.width, g.height, row[2], row[1], row[0],
              unsigned{row[3]});
  return 0;
}
