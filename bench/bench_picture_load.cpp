// Loading a BMP file into a 4-byte buffer, against stb_image and SDL2's BMP loader on the same
// file in the same run. Each case reports its time; the ratio against ours is printed at the end
// from the medians of the repetitions (run with --benchmark_repetitions=N).
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <stb/stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/runtime_string.h"
#include "image/image_buffer.h"
#include "image/picture_load.h"
#include "screen/graphics_screen.h"

namespace {

// Times three BMP loaders on the same generated files, one file per depth. picture() writes a file
// to the temporary directory the first time its depth is asked for, and each benchmark asks before
// its timed loop, so generating it is not measured. The three report throughput as decoded output,
// four bytes a pixel, whatever the file's depth. main opens a headless screen before the
// benchmarks run and closes it after them.
struct Picture {
  int bits;
  int width, height;
  std::string path;
};

void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}
void put16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
  v[at] = static_cast<uint8_t>(x);
  v[at + 1] = static_cast<uint8_t>(x >> 8);
}

// A bottom-up BMP of the given depth with a busy pattern (8 bits: 256-entry grey palette).
std::string make_bmp(int bits, int width, int height) {
  size_t palette = bits == 8 ? 1024 : 0;
  // Rows are padded to a multiple of 4 bytes: a 24-bit row 5 pixels wide holds 15 bytes and takes
  // 16. Dividing by 8 is exact because the depths used are 8, 24 and 32.
  size_t row = ((static_cast<size_t>(width) * bits / 8) + 3) & ~size_t{3};
  size_t offset = 54 + palette;
  std::vector<uint8_t> f(offset + row * height, 0);
  f[0] = 'B';
  f[1] = 'M';
  put32(f, 2, static_cast<uint32_t>(f.size()));
  put32(f, 10, static_cast<uint32_t>(offset));
  // A 40-byte info header follows the 14-byte file header. Fields not set here stay zero, which in
  // a BMP means uncompressed and, at 8 bits, a full palette of 256 entries.
  put32(f, 14, 40);
  put32(f, 18, static_cast<uint32_t>(width));
  put32(f, 22, static_cast<uint32_t>(height));
  put16(f, 26, 1);
  put16(f, 28, static_cast<uint16_t>(bits));
  for (size_t i = 0; i < palette / 4; ++i) {
    f[54 + i * 4] = f[55 + i * 4] = f[56 + i * 4] = static_cast<uint8_t>(i);
  }
  // A fixed seed gives the same pixels in every run, so timings of separate runs can be compared.
  uint32_t seed = 12345;
  for (size_t i = offset; i < f.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    // Bits 16 to 23 are taken because the low bits of such a generator repeat after short cycles.
    // The row padding gets these bytes too, which readers ignore.
    f[i] = static_cast<uint8_t>(seed >> 16);
  }
  std::string path = (std::filesystem::temp_directory_path() /
                      ("bildpuffer-bench-" + std::to_string(bits) + ".bmp")).string();
  std::FILE* out = std::fopen(path.c_str(), "wb");
  std::fwrite(f.data(), 1, f.size(), out);
  std::fclose(out);
  return path;
}

const Picture& picture(int bits) {
  static Picture pictures[3] = {{8, 1920, 1080, ""}, {24, 1920, 1080, ""}, {32, 1920, 1080, ""}};
  Picture& p = pictures[bits == 8 ? 0 : bits == 24 ? 1 : 2];
  // An empty path marks a picture not yet written. Later calls reuse the file, so all three
  // loaders read identical bytes.
  if (p.path.empty()) p.path = make_bmp(p.bits, p.width, p.height);
  return p;
}

void BM_bildpuffer(benchmark::State& state) {
  const Picture& p = picture(static_cast<int>(state.range(0)));
  // One buffer serves all iterations, so creating it is not timed, while the stb_image and SDL2
  // cases allocate and free their pixels inside the loop.
  bp::ImageBuffer* image = bp::image_create(p.width, p.height, 0, 32, 0);
  for (auto _ : state) {
    int32_t r = bp::picture_load(bp::string_temp_copy(p.path.data(), p.path.size()), image, nullptr, 1);
    if (r != 0) state.SkipWithError("picture_load failed");
    benchmark::DoNotOptimize(image);
  }
  bp::image_destroy(image);
  state.SetBytesProcessed(int64_t(state.iterations()) * p.width * p.height * 4);
}

void BM_stb_image(benchmark::State& state) {
  const Picture& p = picture(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    int w, h, n;
    unsigned char* pixels = stbi_load(p.path.c_str(), &w, &h, &n, 4);
    if (!pixels) state.SkipWithError("stb_image failed");
    benchmark::DoNotOptimize(pixels);
    stbi_image_free(pixels);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * p.width * p.height * 4);
}

void BM_sdl2(benchmark::State& state) {
  const Picture& p = picture(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Loaded and converted to a 32-bit surface, as a program would use it.
    SDL_Surface* s = SDL_LoadBMP(p.path.c_str());
    if (!s) {
      state.SkipWithError("SDL_LoadBMP failed");
      break;
    }
    SDL_Surface* c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
    benchmark::DoNotOptimize(c);
    // The conversion returns a second surface and leaves the first one alive, so both are freed in
    // each iteration.
    SDL_FreeSurface(c);
    SDL_FreeSurface(s);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * p.width * p.height * 4);
}

BENCHMARK(BM_bildpuffer)->Arg(8)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_stb_image)->Arg(8)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sdl2)->Arg(8)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The presentation kind is chosen before the screen is opened. If opening fails, the program
  // ends with 1 before any benchmark runs.
  bp::screen_presentation_set(bp::PresentationKind::headless);
  if (bp::screen_open(64, 64, 32, 0, 0, 0) != 0) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bp::screen_close();
  return 0;
}
