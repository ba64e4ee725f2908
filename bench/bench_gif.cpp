// GIF: our decode against giflib used directly (line by line, each line's indices looked up into
// 4-byte pixels in a buffer made once, or new for each picture with --bench_fresh_memory),
// stb_image and SDL2_image, on the scene dithered onto the 6 x 7 x 6 colour cube and written by
// giflib.
#include <SDL_image.h>
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_context.h"
#include "bench/bench_contenders.h"

namespace bench {

namespace {

std::string gif_path(Size size) { return context().pictures + "/gif-" + size.name() + ".gif"; }

// Holds 0 to 15 once each. Picked by the low two bits of y and x, so the pattern repeats every 4
// pixels in both directions.
const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// One channel onto `levels` steps, dithered by the 4 x 4 ordered matrix.
int dither(uint8_t value, int levels, int x, int y) {
  // Equals value * (levels - 1) / 255 plus a threshold of 0/16 to 15/16, kept in integers until
  // the division. With value 128 and 6 levels the exact step is 2.51: threshold 7 gives 12025 /
  // 4080 = 2, threshold 8 gives 12280 / 4080 = 3, so half the cells round up. 0 and 255 come out
  // the same at every threshold.
  const int scaled = value * (levels - 1) * 16 + kBayer[y & 3][x & 3] * 255;
  return std::min(scaled / (255 * 16), levels - 1);
}

// giflib's output callback: UserData is the vector handed to EGifOpen. Returning the full count
// tells giflib that nothing was cut short.
int gif_write(GifFileType* gif, const GifByteType* bytes, int count) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), bytes, bytes + count);
  return count;
}

// Encodes the scene in memory as one full-screen frame. An empty result means failure, which
// make_gif_pictures tests for.
std::vector<uint8_t> make_gif(Size size) {
  const std::vector<uint8_t>& rgba = scene_rgba(size);
  // GifMakeMapObject takes only power-of-two counts, so the 252 cube colours sit in a table of 256
  // whose last four entries stay black.
  GifColorType colours[256] = {};
  for (int i = 0; i < 252; ++i) {
    // Undoes index = red * 42 + green * 6 + blue. Index 100 is red step 2, green step 2, blue step
    // 4, which gives the colour 102, 85, 204.
    colours[i] = {static_cast<GifByteType>(i / 42 * 255 / 5), static_cast<GifByteType>(i / 6 % 7 * 255 / 6),
                  static_cast<GifByteType>(i % 6 * 255 / 5)};
  }
  std::vector<uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, gif_write, &error);
  ColorMapObject* map = GifMakeMapObject(256, colours);
  bool ok = gif && map && EGifPutScreenDesc(gif, size.width, size.height, 8, 0, map) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, size.width, size.height, false, nullptr) == GIF_OK;
  std::vector<GifPixelType> line(static_cast<size_t>(size.width));
  for (int32_t y = 0; ok && y < size.height; ++y) {
    for (int32_t x = 0; x < size.width; ++x) {
      const uint8_t* p = &rgba[(static_cast<size_t>(y) * static_cast<size_t>(size.width) + static_cast<size_t>(x)) * 4];
      // The largest index is 5 * 42 + 6 * 6 + 5 = 251, the last filled entry of the table. The
      // weights must match the divisions that built it.
      line[static_cast<size_t>(x)] =
          static_cast<GifPixelType>(dither(p[0], 6, x, y) * 42 + dither(p[1], 7, x, y) * 6 + dither(p[2], 6, x, y));
    }
    ok = EGifPutLine(gif, line.data(), size.width) == GIF_OK;
  }
  // Closing writes the end of the file into out, so it comes before out is returned, and its
  // failure spoils the result too. It also runs after an earlier error, to release the handle.
  if (gif && EGifCloseFile(gif, &error) != GIF_OK) ok = false;
  GifFreeMapObject(map);
  if (!ok) out.clear();
  return out;
}

// giflib's road to 4-byte pixels: each line of indices, then a table of blue, green, red, alpha
// words per index. The pictures here are one frame over the whole screen, without interlacing.
const uint8_t* decode_giflib(const std::string& path, std::vector<GifPixelType>& line, Pixels& out) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (!gif) return nullptr;
  // Stays null until every line has been read, so each failure below falls through to the one
  // DGifCloseFile.
  uint8_t* result = nullptr;
  GifRecordType record = UNDEFINED_RECORD_TYPE;
  // Skips the extensions that may precede the image. Leaving by the break keeps record at the
  // extension type, so the image test below fails and the result is null.
  while (DGifGetRecordType(gif, &record) == GIF_OK && record == EXTENSION_RECORD_TYPE) {
    int code;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) != GIF_OK) break;
    // An extension is a chain of sub-blocks, and giflib sets block to null after the last. The
    // chain has to be drained before the next record type can be read.
    while (block && DGifGetExtensionNext(gif, &block) == GIF_OK) {
    }
  }
  if (record == IMAGE_DESC_RECORD_TYPE && DGifGetImageDesc(gif) == GIF_OK && gif->Image.Left == 0 &&
      gif->Image.Top == 0 && gif->Image.Width == gif->SWidth && gif->Image.Height == gif->SHeight &&
      !gif->Image.Interlace) {
    // A frame's own colour map takes precedence over the one for the whole screen.
    const ColorMapObject* map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
    uint32_t table[256] = {};
    for (int i = 0; map && i < map->ColorCount && i < 256; ++i) {
      const GifColorType& c = map->Colors[i];
      // Colour 102, 85, 204 becomes 0xFF6655CC, which a little-endian machine stores as blue,
      // green, red, alpha. Indices beyond the map keep the table's 0.
      table[i] = 0xFF000000u | uint32_t{c.Red} << 16 | uint32_t{c.Green} << 8 | c.Blue;
    }
    const auto width = static_cast<size_t>(gif->SWidth);
    line.resize(width);
    uint8_t* start = out.take(width * static_cast<size_t>(gif->SHeight) * 4);
    auto* to = reinterpret_cast<uint32_t*>(start);
    bool ok = map != nullptr;
    // Rows follow each other without padding, which is why check_gif compares this buffer with a
    // pitch of width * 4.
    for (int y = 0; ok && y < gif->SHeight; ++y, to += width) {
      ok = DGifGetLine(gif, line.data(), gif->SWidth) == GIF_OK;
      for (size_t x = 0; ok && x < width; ++x) to[x] = table[line[x]];
    }
    if (ok) result = start;
  }
  DGifCloseFile(gif, &error);
  return result;
}

// The line buffer and out live outside the loop, so their storage can carry over between
// iterations; out.next() marks the start of each picture.
void gif_giflib(benchmark::State& state, std::string path) {
  std::vector<GifPixelType> line;
  Pixels out;
  for (auto _ : state) {
    out.next();
    if (!decode_giflib(path, line, out)) {
      state.SkipWithError("giflib failed");
      break;
    }
    // Makes the compiler assume the pixels are read, so that it cannot drop the writes being
    // timed.
    benchmark::ClobberMemory();
  }
}

}  // namespace

bool make_gif_pictures() {
  for (const Size& size : picture_sizes()) {
    const std::vector<uint8_t> gif = make_gif(size);
    if (gif.empty() || !write_file(gif_path(size), gif)) return false;
  }
  return true;
}

void register_gif() {
  for (const Size& size : picture_sizes()) {
    const std::string name = "gif/" + size.name() + "/palette/";
    const std::string path = gif_path(size);
    register_contenders(name, path, size, load_any, true, IMG_Load, "SDL2_image");
    timing(benchmark::RegisterBenchmark((name + "giflib").c_str(), gif_giflib, path), size);
  }
}

bool check_gif(Size size) {
  bp::ImageBuffer* image = bp::image_create(size.width, size.height, 0, 32, 0);
  SDL_Surface* argb = argb_surface(size);
  const std::string path = gif_path(size);
  std::vector<GifPixelType> line;
  Pixels out;
  int w = 0, h = 0, n = 0;
  // The owning pointer frees stb_image's pixels on both the failing and the comparing path. The 4
  // asks for four channels whatever the file holds.
  std::unique_ptr<unsigned char, void (*)(void*)> stb(stbi_load(path.c_str(), &w, &h, &n, 4), stbi_image_free);
  const uint8_t* giflib = decode_giflib(path, line, out);
  // The order matters: image and argb are tested before anything decodes into them, and
  // stb_image's size is confirmed before its pixels are compared at our pitch.
  bool ok = image && argb && load_any(path, image) == 0 && giflib && stb && w == size.width && h == size.height &&
            sdl_load_into(IMG_Load, path, argb);
  if (!ok) {
    std::fprintf(stderr, "check: GIF %s: a decoder failed\n", size.name().c_str());
  } else {
    const size_t pitch = static_cast<size_t>(size.width) * 4;
    // Takes the largest of the three counts, not their sum: 0, 3 and 5 would report 5. The first
    // flag is true just for stb_image, whose bytes start with red where the others start with
    // blue.
    const size_t differ = std::max({compare_with_ours(image, giflib, pitch, size, false, true).pixels,
                                    compare_with_ours(image, stb.get(), pitch, size, true, true).pixels,
                                    compare_with_ours(image, static_cast<const uint8_t*>(argb->pixels),
                                                      static_cast<size_t>(argb->pitch), size, false, true)
                                        .pixels});
    if (differ) {
      std::fprintf(stderr, "check: GIF %s: %zu pixels differ between us, giflib, stb_image and SDL2_image\n",
                   size.name().c_str(), differ);
      ok = false;
    } else {
      std::fprintf(stderr, "check: us, giflib, stb_image and SDL2_image agree exactly on the %s GIF\n",
                   size.name().c_str());
    }
  }
  SDL_FreeSurface(argb);
  bp::image_destroy(image);
  return ok;
}

}  // namespace bench
