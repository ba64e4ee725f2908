// Picture decoding into 4-byte pixels: our picture_load against stb_image and SDL2's BMP loader,
// each reading the same file from the page cache. Our buffer and SDL2's converted surface are
// made once per run and reused (new for each picture with --bench_fresh_memory); stb_image and
// SDL_LoadBMP allocate their output on every call, which their interfaces do not let a caller
// avoid.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_context.h"
#include "bench/bench_contenders.h"
#include "bildpuffer/bildpuffer.hpp"

namespace bench {

namespace {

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

}  // namespace

void register_decoders() {
  for (const Size& size : picture_sizes()) {
    for (const KindInfo& k : picture_kinds()) {
      register_contenders("decode/" + size.name() + "/" + k.name + "/", picture_path(k.kind, size), size, load_runtime,
                          k.stb_decodes, sdl_load_bmp, "SDL2");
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
    if (!image || !argb || load_runtime(path, image) != 0 || !sdl_load_into(sdl_load_bmp, path, argb)) {
      std::fprintf(stderr, "check: %s %s: a decoder failed\n", k.name, size.name().c_str());
      ok = false;
      continue;
    }
    bool alpha = k.kind == Kind::v5_alpha;
    int sdl = compare_with_ours(image, static_cast<const uint8_t*>(argb->pixels), static_cast<size_t>(argb->pitch),
                                size, false, alpha)
                  .most;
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
      stb = compare_with_ours(image, rgba, static_cast<size_t>(w) * 4, size, true, alpha).most;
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
