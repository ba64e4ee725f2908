// convert INPUT OUTPUT [WIDTH HEIGHT]: reads a picture into an image of 800 x 600 pixels (or the
// size given) and writes it raw, or as a BMP when OUTPUT ends in ".bmp". No window: the screen,
// which image buffers need, stays in memory.
#include <bildpuffer/bildpuffer.hpp>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) {
    std::fprintf(stderr, "usage: convert INPUT OUTPUT [WIDTH HEIGHT]\n");
    return 2;
  }
  const int width = argc == 5 ? std::atoi(argv[3]) : 800, height = argc == 5 ? std::atoi(argv[4]) : 600;

  bp::Screen screen(width, height, 32, bp::PresentationKind::headless);
  bp::Image image = bp::Image::create(width, height, bp::PixelFormat::bgra8888);
  if (!screen || !image) {
    std::fprintf(stderr, "convert: no image of %d x %d: %s\n", width, height, screen.result().message().c_str());
    return 1;
  }
  if (bp::Result loaded = image.load(argv[1]); !loaded) {
    std::fprintf(stderr, "convert: cannot load %s: %s\n", argv[1], loaded.message().c_str());
    return 1;
  }
  if (bp::Result saved = image.save(argv[2]); !saved) {
    std::fprintf(stderr, "convert: cannot save %s: %s\n", argv[2], saved.message().c_str());
    return 1;
  }
  const bp::Geometry g = image.geometry();
  std::printf("%s: %d x %d, %d bytes a pixel\n", argv[2], g.width, g.height, g.bytes_per_pixel);
  return 0;
}
