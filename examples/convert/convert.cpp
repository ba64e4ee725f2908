// convert INPUT OUTPUT: reads a picture of any kind the library knows (BMP, PNG, JPEG, GIF or a
// raw image file) at its own size and writes it raw, or as a BMP or PNG when OUTPUT ends in ".bmp"
// or ".png". No screen and no window: a decode gives an image of its own.
#include <bildpuffer/bildpuffer.hpp>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: convert INPUT OUTPUT\n");
    return 2;
  }
  bp::Decoded picture = bp::decode(argv[1]);
  if (!picture) {
    std::fprintf(stderr, "convert: cannot load %s: %s\n", argv[1], picture.result.message().c_str());
    return 1;
  }
  if (bp::Result saved = bp::save(picture.image, argv[2]); !saved) {
    std::fprintf(stderr, "convert: cannot save %s: %s\n", argv[2], saved.message().c_str());
    return 1;
  }
  const bp::Geometry g = picture.image.geometry();
  std::printf("%s: %d x %d, %d bytes a pixel\n", argv[2], g.width, g.height, g.bytes_per_pixel);
  return 0;
}
