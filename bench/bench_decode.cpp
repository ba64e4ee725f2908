// Picture decoding into 4-byte pixels: our picture_load against stb_image and SDL2's BMP loader,
// each reading the same file from the page cache. Our buffer and SDL2's converted surface are
// made once per run and reused; stb_image and SDL_LoadBMP allocate their output on every call,
// which their interfaces do not let a caller avoid.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bildpuffer/runtime_string.h"
#include "bench/bench_context.h"
#include "image/image_buffer.h"
#include "bildpuffer/bildpuffer.hpp"
#include "image/picture_load.h"

namespace bench {

namespace {

int32_t load_ours(const std::string& path, bp::ImageBuffer* image) {
  return bp::picture_load(bp::string_temp_copy(path.data(), path.size()), image, nullptr, 1);
}

// SDL2's loaded surface copied, not blended, into a 32-bit ARGB surface.
bool load_sdl(const std::string& path, SDL_Surface* argb) {
  SDL_Surface* loaded = SDL_LoadBMP(path.c_str());
  if (!loaded) return false;
  SDL_SetSurfaceBlendMode(loaded, SDL_BLENDMODE_NONE);
  bool ok = SDL_BlitSurface(loaded, nullptr, argb, nullptr) == 0;
  SDL_FreeSurface(loaded);
  return ok;
}

SDL_Surface* argb_surface(Size size) {
  return SDL_CreateRGBSurfaceWithFormat(0, size.width, size.height, 32, SDL_PIXELFORMAT_ARGB8888);
}

void decode_ours(benchmark::State& state, Kind kind, Size size) {
  std::string path = picture_path(kind, size);
  bp::ImageBuffer* image = bp::image_create(size.width, size.height, 0, 32, 0);
  if (!image) {
    state.SkipWithError("image_create failed (no screen?)");
    return;
  }
  for (auto _ : state) {
    if (load_ours(path, image) != 0) {
      state.SkipWithError("picture_load failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  bp::image_destroy(image);
}

// bp::decode: no screen, a new image of the picture's size on every call, as stb_image makes one.
void decode_alone(benchmark::State& state, Kind kind, Size size) {
  std::string path = picture_path(kind, size);
  for (auto _ : state) {
    bp::Decoded d = bp::decode(path);
    if (!d) {
      state.SkipWithError("bp::decode failed");
      break;
    }
    benchmark::DoNotOptimize(d.image.get());
  }
}

// A batch of pictures (one of each kind) decoded by bp::decode, shared out among the case's
// threads: each thread decodes the whole batch per iteration, so pictures a second over all
// threads (items_per_second, wall time) against one thread is how decoding scales.
void decode_batch(benchmark::State& state, Size size) {
  std::vector<std::string> paths;
  for (const KindInfo& k : picture_kinds()) paths.push_back(picture_path(k.kind, size));
  for (auto _ : state) {
    for (const std::string& path : paths) {
      bp::Decoded d = bp::decode(path);
      if (!d) {
        state.SkipWithError("bp::decode failed");
        return;
      }
      benchmark::DoNotOptimize(d.image.get());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(paths.size()));
}

void decode_stb(benchmark::State& state, Kind kind, Size size) {
  std::string path = picture_path(kind, size);
  for (auto _ : state) {
    int w, h, n;
    unsigned char* pixels = stbi_load(path.c_str(), &w, &h, &n, 4);
    if (!pixels) {
      state.SkipWithError("stb_image failed");
      break;
    }
    benchmark::DoNotOptimize(pixels);
    stbi_image_free(pixels);
  }
}

void decode_sdl(benchmark::State& state, Kind kind, Size size) {
  std::string path = picture_path(kind, size);
  SDL_Surface* argb = argb_surface(size);
  if (!argb) {
    state.SkipWithError("no SDL2 surface");
    return;
  }
  for (auto _ : state) {
    if (!load_sdl(path, argb)) {
      state.SkipWithError("SDL_LoadBMP failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  SDL_FreeSurface(argb);
}

// Largest difference of one channel between two pictures of blue, green, red, alpha pixels;
// alpha only when the file has it. -1 when the geometry differs.
int largest_difference(const uint8_t* a, int a_pitch, const uint8_t* b, int b_pitch, Size size, bool alpha) {
  int most = 0;
  for (int32_t y = 0; y < size.height; ++y) {
    const uint8_t* ra = a + static_cast<size_t>(y) * static_cast<size_t>(a_pitch);
    const uint8_t* rb = b + static_cast<size_t>(y) * static_cast<size_t>(b_pitch);
    for (int32_t i = 0; i < size.width * 4; ++i) {
      if (i % 4 == 3 && !alpha) continue;
      most = std::max(most, std::abs(ra[i] - rb[i]));
    }
  }
  return most;
}

}  // namespace

void register_decoders() {
  for (const Size& size : picture_sizes()) {
    for (const KindInfo& k : picture_kinds()) {
      std::string name = "decode/" + size.name() + "/" + k.name + "/";
      timing(benchmark::RegisterBenchmark((name + "ours").c_str(), decode_ours, k.kind, size), size);
      timing(benchmark::RegisterBenchmark((name + "decode").c_str(), decode_alone, k.kind, size), size);
      if (k.stb_decodes) {
        timing(benchmark::RegisterBenchmark((name + "stb").c_str(), decode_stb, k.kind, size), size);
      }
      timing(benchmark::RegisterBenchmark((name + "SDL2").c_str(), decode_sdl, k.kind, size), size);
    }
  }
}

void register_batches() {
  const Size size{800, 600};
  for (int threads : {1, 2}) {
    std::string name = "batch/" + size.name() + "/" + std::to_string(threads) + "-thread";
    auto* b = benchmark::RegisterBenchmark(name.c_str(), decode_batch, size);
    b->Threads(threads)->UseRealTime()->MinTime(context().time_scale * 0.3);
    b->MinWarmUpTime(context().time_scale * 0.05);
  }
}

bool check_decoders(Size size) {
  bool ok = true;
  int most_stb = 0, most_sdl = 0;
  bp::ImageBuffer* image = bp::image_create(size.width, size.height, 0, 32, 0);
  SDL_Surface* argb = argb_surface(size);
  for (const KindInfo& k : picture_kinds()) {
    std::string path = picture_path(k.kind, size);
    int32_t width = 0, height = 0, bytes = 0, pitch = 0, total = 0;
    uint8_t* ours = nullptr;
    if (!image || !argb || load_ours(path, image) != 0 || !load_sdl(path, argb)) {
      std::fprintf(stderr, "check: %s %s: a decoder failed\n", k.name, size.name().c_str());
      ok = false;
      continue;
    }
    bp::image_info(image, &width, &height, &bytes, &pitch, &ours, &total);
    bool alpha = k.kind == Kind::v5_alpha;
    int sdl = largest_difference(ours, pitch, static_cast<const uint8_t*>(argb->pixels), argb->pitch, size, alpha);
    most_sdl = std::max(most_sdl, sdl);
    int stb = 0;
    if (k.stb_decodes) {
      int w, h, n;
      unsigned char* rgba = stbi_load(path.c_str(), &w, &h, &n, 4);
      if (!rgba || w != size.width || h != size.height) {
        std::fprintf(stderr, "check: %s %s: stb_image failed\n", k.name, size.name().c_str());
        stbi_image_free(rgba);
        ok = false;
        continue;
      }
      for (size_t i = 0; i < static_cast<size_t>(w) * static_cast<size_t>(h); ++i) std::swap(rgba[i * 4], rgba[i * 4 + 2]);
      stb = largest_difference(ours, pitch, rgba, w * 4, size, alpha);
      stbi_image_free(rgba);
      most_stb = std::max(most_stb, stb);
    }
    // Channels widened from 5 or 6 bits may round differently; anything more is a wrong file.
    if (sdl > 8 || stb > 8) {
      std::fprintf(stderr, "check: %s %s: the decoders disagree (stb %d, SDL2 %d)\n", k.name, size.name().c_str(),
                   stb, sdl);
      ok = false;
    }
  }
  if (ok) {
    std::fprintf(stderr, "check: the decoders agree on every %s picture (largest channel difference: stb %d, SDL2 %d)\n",
                 size.name().c_str(), most_stb, most_sdl);
  }
  SDL_FreeSurface(argb);
  bp::image_destroy(image);
  return ok;
}

}  // namespace bench
