/*
 * Times one picture file through several decoders and measures how far another decoder's pixels
 * lie from ours. Each case function repeats its decode in the benchmark's timed loop and stops
 * with an error at the first failure; the register functions bind a case to its path and size
 * under a name. For our load and SDL2, context().fresh_memory decides whether the destination is
 * made once before the loop or anew inside it. read_whole and compare_with_ours take no part in
 * the timed cases here.
 */
#include "bench/bench_contenders.h"

#include <fcntl.h>
#include <stb/stb_image.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "image/image_buffer.h"
#include "image/picture_load.h"

namespace bench {

int32_t load_runtime(const std::string& path, bp::ImageBuffer* image) {
  return bp::picture_load(bp::string_temp_copy(path.data(), path.size()), image, nullptr, 1);
}

int32_t load_any(const std::string& path, bp::ImageBuffer* image) {
  return bp::picture_load_any_native(path.c_str(), image, {nullptr, 1, false});
}

SDL_Surface* sdl_load_bmp(const char* path) { return SDL_LoadBMP(path); }

bool sdl_load_into(SdlLoad load, const std::string& path, SDL_Surface* argb) {
  SDL_Surface* loaded = load(path.c_str());
  if (!loaded) return false;
  // SDL gives a surface with an alpha channel blending by default; the blit would then mix its
  // pixels with what argb held from the decode before, instead of replacing them.
  SDL_SetSurfaceBlendMode(loaded, SDL_BLENDMODE_NONE);
  const bool ok = SDL_BlitSurface(loaded, nullptr, argb, nullptr) == 0;
  SDL_FreeSurface(loaded);
  return ok;
}

SDL_Surface* argb_surface(Size size) {
  return SDL_CreateRGBSurfaceWithFormat(0, size.width, size.height, 32, SDL_PIXELFORMAT_ARGB8888);
}

namespace {

// A new buffer for each picture as the program makes one (picture_load_new: the load fills it),
// or image_create and the runtime's load.
bool load_fresh(OursLoad load, const std::string& path, Size buffer) {
  // Starts as a failure, so a buffer that image_create could not make, for which no load runs, is
  // not taken for a success.
  int32_t result = -1;
  bp::ImageBuffer* image = nullptr;
  // The function pointer itself selects the path: load_any is replaced by picture_load_new, which
  // makes and fills the buffer in one call, while any other load gets a buffer made first.
  if (load == load_any) {
    image = bp::picture_load_new(path.c_str(), buffer.width, buffer.height, 32, &result, {nullptr, 1, false});
  } else if ((image = bp::image_create(buffer.width, buffer.height, 0, 32, 0))) {
    result = load(path, image);
  }
  benchmark::DoNotOptimize(image);
  bp::image_destroy(image);
  return image && result == 0;
}

// Our load into a buffer made once and reused, or a new one for each picture.
void case_ours(benchmark::State& state, std::string path, Size buffer, OursLoad load) {
  if (context().fresh_memory) {
    for (auto _ : state) {
      if (!load_fresh(load, path, buffer)) {
        // SkipWithError only marks the run as failed; the break is what leaves the loop.
        state.SkipWithError("our load failed");
        break;
      }
    }
    return;
  }
  // Made before the loop, so the timed part holds the load alone.
  bp::ImageBuffer* image = bp::image_create(buffer.width, buffer.height, 0, 32, 0);
  if (!image) {
    state.SkipWithError("image_create failed (no screen?)");
    return;
  }
  for (auto _ : state) {
    if (load(path, image) != 0) {
      state.SkipWithError("our load failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  bp::image_destroy(image);
}

// bp::decode: no screen, a new image of the picture's size on every call, as stb_image makes one.
void case_decode(benchmark::State& state, std::string path) {
  for (auto _ : state) {
    // The result goes out of scope at the end of each iteration, so releasing it is timed too,
    // like stbi_image_free in case_stb.
    bp::Decoded d = bp::decode(path);
    if (!d) {
      state.SkipWithError("bp::decode failed");
      break;
    }
    benchmark::DoNotOptimize(d.image.get());
  }
}

// stb_image allocates its output on every call; its interface offers no reuse.
void case_stb(benchmark::State& state, std::string path) {
  for (auto _ : state) {
    int w, h, n;
    // The 4 asks for four channels whatever the file holds, so each decode yields red, green,
    // blue, alpha; n only receives the file's own count.
    unsigned char* pixels = stbi_load(path.c_str(), &w, &h, &n, 4);
    if (!pixels) {
      state.SkipWithError("stb_image failed");
      break;
    }
    benchmark::DoNotOptimize(pixels);
    stbi_image_free(pixels);
  }
}

// The SDL2 loader's surface is new on every call; the ARGB8888 surface it is copied into is made
// once, or for each picture with fresh memory.
void case_sdl(benchmark::State& state, std::string path, Size size, SdlLoad load) {
  const bool fresh = context().fresh_memory;
  SDL_Surface* argb = fresh ? nullptr : argb_surface(size);
  if (!fresh && !argb) {
    state.SkipWithError("no SDL2 surface");
    return;
  }
  for (auto _ : state) {
    if (fresh) argb = argb_surface(size);
    const bool ok = argb && sdl_load_into(load, path, argb);
    // Freed before the result is looked at, so a failed load leaks nothing; SDL_FreeSurface
    // accepts the null of a surface that could not be made.
    if (fresh) SDL_FreeSurface(argb);
    if (!ok) {
      state.SkipWithError("the SDL2 load failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  if (!fresh) SDL_FreeSurface(argb);
}

}  // namespace

void register_contenders(const std::string& name, const std::string& path, Size size, OursLoad load, bool stb,
                         SdlLoad sdl, const char* sdl_name) {
  timing(benchmark::RegisterBenchmark((name + "ours").c_str(), case_ours, path, size, load), size);
  timing(benchmark::RegisterBenchmark((name + "decode").c_str(), case_decode, path), size);
  if (stb) timing(benchmark::RegisterBenchmark((name + "stb").c_str(), case_stb, path), size);
  timing(benchmark::RegisterBenchmark((name + sdl_name).c_str(), case_sdl, path, size, sdl), size);
}

void register_clip(const std::string& name, const std::string& path, Size buffer, OursLoad load) {
  timing(benchmark::RegisterBenchmark((name + "clip").c_str(), case_ours, path, buffer, load), buffer);
}

// The bytes belong to `into` and last until it is dropped or has to grow. `*bytes` stays untouched
// when the file cannot be opened or is empty, so the caller goes by the length.
size_t read_whole(const std::string& path, Pixels& into, const uint8_t** bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st {};
  size_t got = 0;
  if (fstat(fd, &st) == 0 && st.st_size > 0) {
    const auto size = static_cast<size_t>(st.st_size);
    uint8_t* to = into.take(size);
    // One read may deliver less than asked, so it goes on from where the last one stopped. An
    // error or an early end leaves got below size, and the part read then counts as nothing.
    while (got < size) {
      const ssize_t n = read(fd, to + got, size - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    *bytes = to;
    if (got != size) got = 0;
  }
  close(fd);
  return got;
}

Difference compare_with_ours(bp::ImageBuffer* ours, const uint8_t* other, size_t other_pitch, Size size, bool rgba,
                             bool alpha) {
  int32_t width = 0, height = 0, bytes = 0, pitch = 0, total = 0;
  uint8_t* pixels = nullptr;
  bp::image_info(ours, &width, &height, &bytes, &pitch, &pixels, &total);
  Difference d;
  // Pictures that cannot be compared pixel by pixel count as wholly different: for 800 x 600 that
  // is 480000 pixels with a difference of 255.
  if (width != size.width || height != size.height || bytes != 4 || !pixels) {
    d.pixels = static_cast<size_t>(size.width) * static_cast<size_t>(size.height);
    d.most = 255;
    return d;
  }
  // Our pixels lie as blue, green, red, alpha; order[c] is where the other side keeps our channel
  // c. With rgba it is 2, 1, 0, 3, so our blue at a[0] meets b[2].
  const int order[4] = {rgba ? 2 : 0, 1, rgba ? 0 : 2, 3};
  for (int32_t y = 0; y < height; ++y) {
    // Each side steps by its own pitch, since rows may be longer than their pixels.
    const uint8_t* a = pixels + static_cast<size_t>(y) * static_cast<size_t>(pitch);
    const uint8_t* b = other + static_cast<size_t>(y) * other_pitch;
    for (int32_t x = 0; x < width; ++x, a += 4, b += 4) {
      int most = 0;
      // The bytes widen to int before the subtraction, so it cannot wrap. Ours 10, 20, 30 against
      // 10, 22, 27 in the same order differ by 0, 2, 3: the pixel counts once, with 3.
      for (int c = 0; c < (alpha ? 4 : 3); ++c) most = std::max(most, std::abs(a[c] - b[order[c]]));
      d.pixels += most != 0;
      d.most = std::max(d.most, most);
    }
  }
  return d;
}

}  // namespace bench
