// PNG: our decode against libspng used directly (to RGBA8, into a buffer made once, or new for
// each picture with --bench_fresh_memory), stb_image and SDL2_image (IMG_Load, copied into an
// ARGB8888 surface), on photo-like RGB, RGBA and palette
// pictures written by libspng with its default settings; a 4000 x 3000 picture loaded into an
// 800 x 600 buffer; and saving a PNG from a 24-bit BMP as a whole process, ours against
// ImageMagick's `convert in.bmp out.png`, with the size of both files.
#include <SDL.h>
#include <fcntl.h>
#include <SDL_image.h>
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <spng.h>
#include <stb/stb_image.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_context.h"
#include "bench/bench_contenders.h"
#include "bildpuffer/bildpuffer.hpp"

extern char** environ;

namespace bench {

namespace {

enum class PngKind { rgb, rgba, palette };
struct PngKindInfo {
  PngKind kind;
  const char* name;
};
const PngKindInfo kPngKinds[] = {{PngKind::rgb, "RGB"}, {PngKind::rgba, "RGBA"}, {PngKind::palette, "palette"}};

std::string png_path(PngKind kind, Size size) {
  const char* names[] = {"rgb", "rgba", "palette"};
  return context().pictures + "/png-" + names[static_cast<int>(kind)] + "-" + size.name() + ".png";
}

// The scene as a PNG of the kind, encoded by libspng with its defaults (adaptive filters, zlib's
// default level); the palette is the 6 x 7 x 6 colour cube of the BMP kinds.
std::vector<uint8_t> make_png(PngKind kind, Size size) {
  const std::vector<uint8_t>& rgba = scene_rgba(size);
  const size_t pixels = static_cast<size_t>(size.width) * static_cast<size_t>(size.height);
  std::vector<uint8_t> image;
  spng_ihdr ihdr{};
  ihdr.width = static_cast<uint32_t>(size.width);
  ihdr.height = static_cast<uint32_t>(size.height);
  ihdr.bit_depth = 8;
  spng_plte plte{};
  if (kind == PngKind::rgba) {
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    image = rgba;
  } else if (kind == PngKind::rgb) {
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    for (size_t i = 0; i < pixels; ++i) image.insert(image.end(), &rgba[4 * i], &rgba[4 * i + 3]);
  } else {
    ihdr.color_type = SPNG_COLOR_TYPE_INDEXED;
    plte.n_entries = 252;
    for (uint32_t i = 0; i < 252; ++i) {
      plte.entries[i] = {static_cast<uint8_t>(i / 42 * 255 / 5), static_cast<uint8_t>(i / 6 % 7 * 255 / 6),
                         static_cast<uint8_t>(i % 6 * 255 / 5), 255};
    }
    for (size_t i = 0; i < pixels; ++i) {
      const uint8_t* p = &rgba[4 * i];
      image.push_back(static_cast<uint8_t>((p[0] * 5 + 127) / 255 * 42 + (p[1] * 6 + 127) / 255 * 6 +
                                           (p[2] * 5 + 127) / 255));
    }
  }
  std::vector<uint8_t> out;
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_set_ihdr(ctx, &ihdr);
  if (kind == PngKind::palette) spng_set_plte(ctx, &plte);
  if (spng_encode_image(ctx, image.data(), image.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) == 0) {
    size_t length = 0;
    int error = 0;
    void* bytes = spng_get_png_buffer(ctx, &length, &error);
    if (bytes) out.assign(static_cast<uint8_t*>(bytes), static_cast<uint8_t*>(bytes) + length);
    std::free(bytes);
  }
  spng_ctx_free(ctx);
  return out;
}

struct SpngDeleter {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// libspng's fastest exact road to RGBA8: the file through stdio, the whole image in one call.
const uint8_t* decode_spng_into(const std::string& path, Pixels& out) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return nullptr;
  std::unique_ptr<spng_ctx, SpngDeleter> ctx(spng_ctx_new(0));
  size_t size = 0;
  uint8_t* to = nullptr;
  bool ok = ctx && spng_set_png_file(ctx.get(), file) == 0 &&
            spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size) == 0 && (to = out.take(size));
  ok = ok && spng_decode_image(ctx.get(), to, size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) == 0;
  std::fclose(file);
  return ok ? to : nullptr;
}

void png_spng(benchmark::State& state, PngKind kind, Size size) {
  const std::string path = png_path(kind, size);
  Pixels out;
  for (auto _ : state) {
    out.next();
    if (!decode_spng_into(path, out)) {
      state.SkipWithError("libspng failed");
      break;
    }
    benchmark::ClobberMemory();
  }
}

// One run of a program to its end: the CPU time its process took (user + system), or -1.
double process_cpu_seconds(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

std::string program_path() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bildpuffer").string();
}

// A 24-bit BMP saved as PNG by a whole process; its CPU time is the case's time, the file's size a
// counter.
void png_save_process(benchmark::State& state, Size size, bool ours) {
  const std::string in = picture_path(Kind::rgb24, size);
  const std::string out = context().dir + (ours ? "/ours.png" : "/convert.png");
  const std::vector<std::string> argv =
      ours ? std::vector<std::string>{program_path(), "--headless", "-q", "--no-sync", "--size", "auto", in, out}
           : std::vector<std::string>{"/usr/bin/convert", in, out};
  for (auto _ : state) {
    const double seconds = process_cpu_seconds(argv);
    if (seconds < 0) {
      state.SkipWithError(ours ? "bildpuffer failed" : "convert failed");
      break;
    }
    state.SetIterationTime(seconds);
  }
  std::error_code ignored;
  state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(out, ignored));
}

}  // namespace

bool make_png_pictures() {
  for (const Size& size : picture_sizes()) {
    for (const PngKindInfo& k : kPngKinds) {
      const std::vector<uint8_t> png = make_png(k.kind, size);
      if (png.empty() || !write_file(png_path(k.kind, size), png)) return false;
    }
  }
  return true;
}

void register_png() {
  const Size screen{800, 600};
  for (const Size& size : picture_sizes()) {
    for (const PngKindInfo& k : kPngKinds) {
      const std::string name = "png/" + size.name() + "/" + k.name + "/";
      const std::string path = png_path(k.kind, size);
      register_contenders(name, path, size, load_any, true, IMG_Load, "SDL2_image");
      timing(benchmark::RegisterBenchmark((name + "spng").c_str(), png_spng, k.kind, size), size);
      if (size.width > screen.width) register_clip(name, path, screen, load_any);
    }
    for (bool ours : {true, false}) {
      const std::string name = "png_save/" + size.name() + (ours ? "/ours" : "/convert");
      benchmark::RegisterBenchmark(name.c_str(), png_save_process, size, ours)->UseManualTime()->Iterations(3);
    }
  }
}

bool check_png(Size size) {
  bool ok = true;
  bp::ImageBuffer* image = bp::image_create(size.width, size.height, 0, 32, 0);
  Pixels spng_pixels;
  for (const PngKindInfo& k : kPngKinds) {
    const std::string path = png_path(k.kind, size);
    int w = 0, h = 0, n = 0;
    std::unique_ptr<unsigned char, void (*)(void*)> stb(stbi_load(path.c_str(), &w, &h, &n, 4), stbi_image_free);
    const uint8_t* spng = decode_spng_into(path, spng_pixels);
    if (!image || load_any(path, image) != 0 || !spng || !stb || w != size.width || h != size.height) {
      std::fprintf(stderr, "check: PNG %s %s: a decoder failed\n", k.name, size.name().c_str());
      ok = false;
      continue;
    }
    const size_t pitch = static_cast<size_t>(size.width) * 4;
    const size_t differ = std::max(compare_with_ours(image, stb.get(), pitch, size, true, true).pixels,
                                   compare_with_ours(image, spng, pitch, size, true, true).pixels);
    if (differ) {
      std::fprintf(stderr, "check: PNG %s %s: %zu pixels differ between us, stb_image and libspng\n", k.name,
                   size.name().c_str(), differ);
      ok = false;
    }
  }
  if (ok) std::fprintf(stderr, "check: us, stb_image and libspng agree exactly on every %s PNG\n", size.name().c_str());
  bp::image_destroy(image);
  return ok;
}

}  // namespace bench
