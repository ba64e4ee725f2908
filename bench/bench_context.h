// What the benchmark files share: the folder of generated pictures and how long each case runs.
#pragma once
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_pictures.h"

namespace bench {

struct Context {
  std::string pictures;      // generated pictures, the decoders' input; removed at the end
  std::string dir;           // saved files; removed at the end
  double time_scale = 1.0;   // multiplies every case's minimum time (--bench_time_scale)
  bool fresh_memory = false; // each decode takes a new picture, freed ones go back to the system
};
Context& context();

std::string picture_path(Kind kind, Size size);

// Sets a case's minimum time per repetition and its warm-up (the first call of a case touches
// memory that is new to the process, which costs here more than the decode).
void timing(benchmark::internal::Benchmark* b, Size size);

// Registers the cases of each file; names are "group/size/kind/who" or "group/size/who".
void register_decoders();
// bp::decode of a batch of 800 x 600 pictures by 1 and by 2 threads at once.
void register_batches();
void register_io();
void register_png();
void register_jpeg();
void register_gif();

// Write the PNG pictures (RGB, RGBA, palette), the JPEGs (4:2:0, quality 90, baseline and
// progressive) and the GIFs of every size beside the BMPs, all of the same scene.
bool make_png_pictures();
bool make_jpeg_pictures();
bool make_gif_pictures();

// Decodes each picture of the size with every decoder and compares the pixels; prints what it
// finds to standard error. False when a decoder fails or the pixels disagree.
bool check_decoders(Size size);
// The same for the PNG pictures, exactly: us, stb_image and libspng.
bool check_png(Size size);
// JPEG: us and TurboJPEG exactly (the same decoder, the same settings), stb_image and
// SDL2_image within a little of the rounding of their own transforms.
bool check_jpeg(Size size);
// GIF: us, giflib, stb_image and SDL2_image exactly.
bool check_gif(Size size);

}  // namespace bench
