// The benchmark program: writes the test pictures into a fresh folder, checks that the
// decoders read them alike, runs every case through Google Benchmark and removes the folder.
// scripts/bench runs it with repetitions in random order and prints the medians as a table.
//
// Own options (before Google Benchmark's): --bench_pictures=DIR (where the folder of pictures
// goes; default the temp folder: a disk file system's page cache, where a user's pictures are
// read from; files in /dev/shm read more than twice as slowly on this kind of virtual machine),
// --bench_dir=DIR (where the folder of saved files goes; default /dev/shm, else the temp folder),
// --bench_time_scale=F (multiplies each case's minimum time), --bench_fresh_memory (each decode
// of every contender takes a new picture, and the C library maps blocks of 64 KiB and more apart
// and hands them back to the system when freed, as the program does: a program meeting files one
// after another).
//
// By default freed memory stays in the process: stb_image and SDL_LoadBMP allocate their output
// on every call, and on this kind of virtual machine the first touch of a fresh page costs about
// 12 us, which would add 150 ms to every 4000 x 3000 decode of theirs and measure the kernel.
// With fresh memory those pages are paid by whoever does not keep its own.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/bench_context.h"
#include "screen/graphics_screen.h"

namespace bench {

Context& context() {
  static Context c;
  return c;
}

std::string picture_path(Kind kind, Size size) {
  for (const KindInfo& k : picture_kinds()) {
    if (k.kind == kind) {
      std::string name = k.name;
      for (char& c : name) c = c == ' ' ? '-' : c;
      return context().pictures + "/" + name + "-" + size.name() + ".bmp";
    }
  }
  return {};
}

void timing(benchmark::internal::Benchmark* b, Size size) {
  bool large = static_cast<int64_t>(size.width) * size.height > 1'000'000;
  b->MinTime(context().time_scale * (large ? 0.15 : 0.04));
  b->MinWarmUpTime(context().time_scale * (large ? 0.05 : 0.02));
}

}  // namespace bench

namespace {

// Takes our options out of argv, so that Google Benchmark sees only its own.
void take_options(int* argc, char** argv, std::string* base, std::string* pictures, bool* fresh_memory) {
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    if (std::strncmp(argv[i], "--bench_dir=", 12) == 0) {
      *base = argv[i] + 12;
    } else if (std::strncmp(argv[i], "--bench_pictures=", 17) == 0) {
      *pictures = argv[i] + 17;
    } else if (std::strncmp(argv[i], "--bench_time_scale=", 19) == 0) {
      bench::context().time_scale = std::atof(argv[i] + 19);
    } else if (std::strcmp(argv[i], "--bench_fresh_memory") == 0) {
      *fresh_memory = true;
    } else {
      argv[kept++] = argv[i];
    }
  }
  *argc = kept;
}

bool make_pictures() {
  for (const bench::Size& size : bench::picture_sizes()) {
    for (const bench::KindInfo& k : bench::picture_kinds()) {
      if (!bench::write_file(bench::picture_path(k.kind, size), bench::make_bmp(k.kind, size))) return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "";
  std::string pictures_base = std::filesystem::temp_directory_path().string();
  bool fresh_memory = false;
  take_options(&argc, argv, &base, &pictures_base, &fresh_memory);
  if (!fresh_memory) {
    mallopt(M_MMAP_MAX, 0);                 // large blocks from the heap, not from fresh mappings
    mallopt(M_TRIM_THRESHOLD, 1 << 30);     // and the heap is not shrunk after a free
  } else {
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);   // a fixed threshold: freed blocks never move it up
  }
  bench::context().fresh_memory = fresh_memory;
  if (base.empty()) base = std::filesystem::temp_directory_path().string();
  std::string pattern = base + "/bildpuffer-bench-XXXXXX";
  std::string pictures = pictures_base + "/bildpuffer-bench-pictures-XXXXXX";
  if (!mkdtemp(pattern.data()) || !mkdtemp(pictures.data())) {
    std::fprintf(stderr, "bench: cannot make folders in %s and %s\n", base.c_str(), pictures_base.c_str());
    std::error_code ignored;
    std::filesystem::remove(pattern, ignored);
    return 1;
  }
  bench::context().dir = pattern;
  bench::context().pictures = pictures;

  // Pictures load only while a screen is open; image_put draws on this one. Headless: nothing
  // is shown, and no key is read while standard input is not a terminal.
  bp::screen_presentation_set(bp::PresentationKind::headless);
  int code = 1;
  if (bp::screen_open(800, 600, 32, 0, 0, 0) != 0) {
    std::fprintf(stderr, "bench: no headless screen\n");
  } else if (!make_pictures() || !bench::make_png_pictures() || !bench::make_jpeg_pictures() ||
             !bench::make_gif_pictures()) {
    std::fprintf(stderr, "bench: cannot write the pictures into %s\n", pictures.c_str());
  } else {
    std::fprintf(stderr, "bench: pictures in %s, saved files in %s\n", pictures.c_str(), pattern.c_str());
    bool agree = true;
    for (const bench::Size& size : bench::picture_sizes()) {
      agree = bench::check_decoders(size) && agree;
      agree = bench::check_png(size) && agree;
      agree = bench::check_jpeg(size) && agree;
      agree = bench::check_gif(size) && agree;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext("freed_memory", fresh_memory ? "returned to the system" : "kept in the process");
    bench::register_decoders();
    bench::register_batches();
    bench::register_io();
    bench::register_png();
    bench::register_jpeg();
    bench::register_gif();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    code = agree ? 0 : 2;
  }
  bp::screen_close();
  std::error_code ignored;
  std::filesystem::remove_all(pattern, ignored);
  std::filesystem::remove_all(pictures, ignored);
  return code;
}
