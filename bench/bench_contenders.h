// The contenders every decoding case runs, whatever the picture kind: our load into a buffer,
// bp::decode, stb_image and an SDL2 loader copied into an ARGB8888 surface; the memory a library
// used directly decodes into; and the comparison of decoded pixels. With --bench_fresh_memory
// every contender takes a new picture on each decode.
#pragma once
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "bench/bench_context.h"
#include "bildpuffer/bildpuffer.hpp"

namespace bench {

// Our load of a file into an existing buffer: the runtime's picture_load (BMP and raw) or the
// native load of every kind.
using OursLoad = int32_t (*)(const std::string& path, bp::ImageBuffer* image);
int32_t load_runtime(const std::string& path, bp::ImageBuffer* image);
int32_t load_any(const std::string& path, bp::ImageBuffer* image);

// An SDL2 loader: SDL_LoadBMP or SDL2_image's IMG_Load.
using SdlLoad = SDL_Surface* (*)(const char* path);
SDL_Surface* sdl_load_bmp(const char* path);
// The loaded surface copied, not blended, into `argb` (32-bit ARGB); false when the load failed.
bool sdl_load_into(SdlLoad load, const std::string& path, SDL_Surface* argb);
SDL_Surface* argb_surface(Size size);

// Registers "<name>ours" (a buffer of `buffer`'s size), "<name>decode", "<name>stb" (when
// stb_image reads the kind) and "<name><sdl_name>", each timed as `size`.
void register_contenders(const std::string& name, const std::string& path, Size size, OursLoad load, bool stb,
                         SdlLoad sdl, const char* sdl_name);
// "<name>clip": our load of the picture into a buffer of `buffer`'s size.
void register_clip(const std::string& name, const std::string& path, Size buffer, OursLoad load);

// The pixels a library used directly decodes into: kept from one decode to the next, or new for
// each with --bench_fresh_memory (`next` drops them then). Not zeroed.
class Pixels {
 public:
  void next() {
    if (context().fresh_memory) {
      bytes_.reset();
      size_ = 0;
    }
  }
  uint8_t* take(size_t size) {
    if (size > size_) {
      bytes_.reset(new uint8_t[size]);
      size_ = size;
    }
    return bytes_.get();
  }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_ = 0;
};

// The whole file read into `into` with one read(); its length, or 0.
size_t read_whole(const std::string& path, Pixels& into, const uint8_t** bytes);

// How far a decoded picture lies from ours: pixels with any channel different, and the largest
// difference of one channel. `other` has `size.width` pixels a row, blue, green, red, alpha, or
// red, green, blue, alpha when `rgba`; alpha is compared when `alpha`.
struct Difference {
  size_t pixels = 0;
  int most = 0;
};
Difference compare_with_ours(bp::ImageBuffer* ours, const uint8_t* other, size_t other_pitch, Size size, bool rgba,
                             bool alpha);

}  // namespace bench
