// JPEG: our decode against libjpeg-turbo used directly through TurboJPEG (the file read in one
// call, ISLOW to BGRX into a buffer made once, or new for each picture with
// --bench_fresh_memory), stb_image and SDL2_image, on the scene encoded 4:2:0 at quality 90 by
// TurboJPEG, baseline and progressive.
#include <SDL_image.h>
#include <benchmark/benchmark.h>
#include <stb/stb_image.h>
#include <turbojpeg.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_context.h"
#include "bench/bench_contenders.h"

namespace bench {

namespace {

// The name goes into both the file name and the case name; progressive picks the encoder flag.
struct JpegKind {
  const char* name;
  bool progressive;
};
// Writing, registering and checking all loop over this table, so an entry added here gets its
// files, its cases and its check together.
const JpegKind kJpegKinds[] = {{"baseline", false}, {"progressive", true}};

std::string jpeg_path(const JpegKind& kind, Size size) {
  return context().pictures + "/jpeg-" + kind.name + "-" + size.name() + ".jpg";
}

// A TurboJPEG handle is a plain void pointer, which unique_ptr cannot delete by itself; this ends
// it with tjDestroy.
struct TjDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjDeleter>;

// Returns an empty vector when the handle or the compression fails, which make_jpeg_pictures takes
// as failure.
std::vector<uint8_t> make_jpeg(const JpegKind& kind, Size size) {
  std::vector<uint8_t> out;
  TjHandle tj(tjInitCompress());
  // Starting from null and length 0 makes tjCompress2 allocate the output itself, and such a
  // buffer must go back through tjFree.
  unsigned char* bytes = nullptr;
  unsigned long length = 0;
  // The pitch of 0 means tightly packed rows. RGBX skips the fourth byte of each scene pixel,
  // since a JPEG stores no alpha.
  if (tj && tjCompress2(tj.get(), scene_rgba(size).data(), size.width, 0, size.height, TJPF_RGBX, &bytes, &length,
                        TJSAMP_420, 90, kind.progressive ? TJFLAG_PROGRESSIVE : 0) == 0) {
    // Copied out before tjFree releases the encoder's buffer.
    out.assign(bytes, bytes + length);
  }
  tjFree(bytes);
  return out;
}

// TurboJPEG's fastest exact road to 4-byte pixels: the whole file in memory, ISLOW (its default),
// BGRX. The handle lives as long as the case, as a program keeps one.
const uint8_t* decode_turbojpeg(void* tj, const std::string& path, Pixels& file, Pixels& out) {
  const uint8_t* bytes = nullptr;
  // A length of 0 counts as a failed read and ends the decode before the header is parsed.
  const size_t length = read_whole(path, file, &bytes);
  int width = 0, height = 0, subsampling = 0, colours = 0;
  if (!length || tjDecompressHeader3(tj, bytes, length, &width, &height, &subsampling, &colours) != 0) return nullptr;
  // The header has to be read first, because the output size comes from the file and not from the
  // caller: 800 x 600 takes 1,920,000 bytes.
  uint8_t* to = out.take(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  // Passing the header's own width and height asks for no scaling, and the pitch of 0 packs the
  // rows, so a row is width * 4 bytes.
  if (tjDecompress2(tj, bytes, length, to, width, 0, height, TJPF_BGRX, 0) != 0) return nullptr;
  return to;
}

// The decompressor is made once, before the timed loop, so its set-up is not counted. The file
// bytes and the pixels each have their own buffer, and both are told when a new picture starts.
void jpeg_turbojpeg(benchmark::State& state, std::string path) {
  TjHandle tj(tjInitDecompress());
  Pixels file, out;
  for (auto _ : state) {
    file.next();
    out.next();
    // A handle that could not be made is reported here as a failed case; the loop must then be
    // left by hand, as SkipWithError does not end it.
    if (!tj || !decode_turbojpeg(tj.get(), path, file, out)) {
      state.SkipWithError("TurboJPEG failed");
      break;
    }
    benchmark::ClobberMemory();
  }
}

}  // namespace

bool make_jpeg_pictures() {
  for (const Size& size : picture_sizes()) {
    for (const JpegKind& k : kJpegKinds) {
      const std::vector<uint8_t> jpeg = make_jpeg(k, size);
      if (jpeg.empty() || !write_file(jpeg_path(k, size), jpeg)) return false;
    }
  }
  return true;
}

void register_jpeg() {
  for (const Size& size : picture_sizes()) {
    for (const JpegKind& k : kJpegKinds) {
      const std::string name = "jpeg/" + size.name() + "/" + k.name + "/";
      const std::string path = jpeg_path(k, size);
      register_contenders(name, path, size, load_any, true, IMG_Load, "SDL2_image");
      timing(benchmark::RegisterBenchmark((name + "turbojpeg").c_str(), jpeg_turbojpeg, path), size);
    }
  }
}

// A failing kind clears ok but does not stop the loop, so one run reports on both baseline and
// progressive.
bool check_jpeg(Size size) {
  bool ok = true;
  int most_stb = 0, most_sdl = 0;
  bp::ImageBuffer* image = bp::image_create(size.width, size.height, 0, 32, 0);
  SDL_Surface* argb = argb_surface(size);
  TjHandle tj(tjInitDecompress());
  Pixels file, out;
  for (const JpegKind& k : kJpegKinds) {
    const std::string path = jpeg_path(k, size);
    int w = 0, h = 0, n = 0;
    // Owned per pass, so the pixels are also freed when continue leaves the pass early.
    std::unique_ptr<unsigned char, void (*)(void*)> stb(stbi_load(path.c_str(), &w, &h, &n, 4), stbi_image_free);
    // The result lies in out, which the next kind decodes into again, so it is used only within
    // this pass.
    const uint8_t* turbo = tj ? decode_turbojpeg(tj.get(), path, file, out) : nullptr;
    // The null tests come before the calls that write into image and argb, and the size test
    // before the comparisons that rely on it.
    if (!image || !argb || load_any(path, image) != 0 || !turbo || !stb || w != size.width || h != size.height ||
        !sdl_load_into(IMG_Load, path, argb)) {
      std::fprintf(stderr, "check: JPEG %s %s: a decoder failed\n", k.name, size.name().c_str());
      ok = false;
      continue;
    }
    const size_t pitch = static_cast<size_t>(size.width) * 4;
    // TurboJPEG is judged by the number of differing pixels, where one is too many. The other two
    // are judged by their largest channel difference: 12 still passes, 13 fails.
    const Difference exact = compare_with_ours(image, turbo, pitch, size, false, true);
    const int stb_most = compare_with_ours(image, stb.get(), pitch, size, true, true).most;
    const int sdl_most = compare_with_ours(image, static_cast<const uint8_t*>(argb->pixels),
                                           static_cast<size_t>(argb->pitch), size, false, true)
                             .most;
    // The maxima over both kinds serve only the closing message, which is printed when every kind
    // passed.
    most_stb = std::max(most_stb, stb_most);
    most_sdl = std::max(most_sdl, sdl_most);
    // stb_image's own transform and upsampling round differently; more than that is a wrong file.
    if (exact.pixels || stb_most > 12 || sdl_most > 12) {
      std::fprintf(stderr, "check: JPEG %s %s: %zu pixels differ between us and TurboJPEG; stb %d, SDL2_image %d\n",
                   k.name, size.name().c_str(), exact.pixels, stb_most, sdl_most);
      ok = false;
    }
  }
  if (ok) {
    std::fprintf(stderr,
                 "check: us and TurboJPEG agree exactly on every %s JPEG (largest channel difference: stb %d, "
                 "SDL2_image %d)\n",
                 size.name().c_str(), most_stb, most_sdl);
  }
  // Surface and image are shared by both passes, so they are released once, after the loop.
  SDL_FreeSurface(argb);
  bp::image_destroy(image);
  return ok;
}

}  // namespace bench
