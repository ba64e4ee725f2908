// Decodes a picture with stb_image, an independent decoder, for the command-line tests: prints
// "WIDTH HEIGHT" and a line end, then the pixels as red, green, blue, alpha bytes, top row first.
#include <cstdio>

#include <stb/stb_image.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: stb_pixels PICTURE\n", stderr);
    return 2;
  }
  int width = 0, height = 0, channels = 0;
  stbi_uc* pixels = stbi_load(argv[1], &width, &height, &channels, 4);
  if (!pixels) {
    std::fprintf(stderr, "stb_pixels: %s: %s\n", argv[1], stbi_failure_reason());
    return 1;
  }
  std::printf("%d %d\n", width, height);
  std::fwrite(pixels, 4, static_cast<size_t>(width) * static_cast<size_t>(height), stdout);
  stbi_image_free(pixels);
  return 0;
}
