// Photo-like test pictures. Random bytes would be an unfair input: run-length data would never
// repeat and palettes would be used evenly, which no real picture does.
#include "bench/bench_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>

#include <unistd.h>

namespace bench {

// Builds BMP files in memory from one computed scene per size, and moves such byte vectors to and
// from disk. make_bmp takes the cached RGBA scene and the layout of the kind, packs the rows from
// the bottom up, run-length codes them if the layout asks for it, and puts the headers and palette
// in front last. The kinds, sizes and scenes live in function statics, so the references handed
// out stay valid while the program's statics exist.
const std::vector<KindInfo>& picture_kinds() {
  static const std::vector<KindInfo> kinds = {
      {Kind::pal1, "pal1", true},       {Kind::pal4, "pal4", true},     {Kind::pal8, "pal8", true},
      {Kind::rle8, "RLE8", false},      {Kind::rgb555, "555", true},    {Kind::rgb565, "565", true},
      {Kind::rgb24, "24-bit", true},    {Kind::rgb32, "32-bit", true},  {Kind::v5_alpha, "V5 alpha", true},
  };
  return kinds;
}

const std::vector<Size>& picture_sizes() {
  static const std::vector<Size> sizes = {{4000, 3000}, {800, 600}};
  return sizes;
}

namespace {

struct Scene {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;  // top row first, 4 bytes a pixel: red, green, blue, alpha
};

// Noise depends only on the position and salt, not on earlier calls, so a scene comes out the same
// each time. The arithmetic is unsigned and wraps by design of the language.
uint32_t hash(uint32_t x, uint32_t y, uint32_t salt) {
  uint32_t h = x * 0x9E3779B1u ^ (y + salt) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h;
}

// Clamping comes before rounding so that the narrowing cast cannot wrap: 258.6 becomes 255, not 3.
uint8_t clamp8(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))); }

// Gradients across the frame, a soft bright blob, an alpha vignette, and +-3 of noise per channel.
const Scene& scene(Size size) {
  static std::map<std::pair<int32_t, int32_t>, Scene> cache;
  // The lookup inserts an empty Scene for a new size, and empty pixels mean it is still to be
  // computed. Adding other sizes later does not move map elements, so references returned earlier
  // stay good.
  Scene& s = cache[{size.width, size.height}];
  if (!s.rgba.empty()) return s;
  s.width = size.width;
  s.height = size.height;
  s.rgba.resize(static_cast<size_t>(size.width) * static_cast<size_t>(size.height) * 4);
  for (int32_t y = 0; y < size.height; ++y) {
    double v = static_cast<double>(y) / size.height;
    for (int32_t x = 0; x < size.width; ++x) {
      double u = static_cast<double>(x) / size.width;
      // The blob adds 70 at its centre (0.35, 0.4) and fades with distance: 0.2 of the frame away
      // it still adds about 34.
      double blob = 70.0 * std::exp(-((u - 0.35) * (u - 0.35) + (v - 0.4) * (v - 0.4)) * 18.0);
      double r = 40 + 170 * u + 30 * std::sin(3.1 * v + 1.7 * u) + blob;
      double g = 60 + 120 * v + 40 * std::cos(2.3 * u - 1.1 * v) + blob;
      double b = 180 - 100 * u * v + 35 * std::sin(4.0 * (u + v));
      // Alpha is 255 at the centre, 155 at the middle of an edge and about 55 in a corner, so the
      // picture has no fully transparent pixel.
      double a = 255 - 400 * ((u - 0.5) * (u - 0.5) + (v - 0.5) * (v - 0.5));
      uint32_t n = hash(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 1);
      uint8_t* p = &s.rgba[(static_cast<size_t>(y) * static_cast<size_t>(size.width) + static_cast<size_t>(x)) * 4];
      p[0] = clamp8(r + static_cast<int>(n % 7) - 3);
      p[1] = clamp8(g + static_cast<int>((n >> 8) % 7) - 3);
      p[2] = clamp8(b + static_cast<int>((n >> 16) % 7) - 3);
      p[3] = clamp8(a);
    }
  }
  return s;
}

// Stores the low byte first, as BMP requires, whatever the byte order of the machine. The vector
// must already reach four bytes past the position.
void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (size_t i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}
void put16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
  v[at] = static_cast<uint8_t>(x);
  v[at + 1] = static_cast<uint8_t>(x >> 8);
}

struct Layout {
  int bits;
  uint32_t compression;  // 0 BI_RGB, 1 BI_RLE8, 3 BI_BITFIELDS
  uint32_t info_size;    // 40 or 124
  std::vector<uint32_t> masks;  // red, green, blue[, alpha]: after a 40-byte header, or inside a V5 one
  std::vector<uint32_t> palette;  // 0x00RRGGBB
};

Layout layout_of(Kind kind) {
  switch (kind) {
    case Kind::pal1: return {1, 0, 40, {}, {0x000000, 0xFFFFFF}};
    case Kind::pal4: {
      std::vector<uint32_t> palette;
      // A slightly warm grey ramp: entry 15 is 255, 225, 195.
      for (uint32_t i = 0; i < 16; ++i) palette.push_back((i * 17) << 16 | (i * 15) << 8 | (i * 13));
      return {4, 0, 40, {}, palette};
    }
    case Kind::pal8:
    case Kind::rle8: {
      // A 6 x 7 x 6 colour cube, the last four entries black.
      std::vector<uint32_t> palette(256, 0);
      // Index = red step * 42 + green step * 6 + blue step. Entry 100 has steps 2, 2 and 4, giving
      // 102, 85 and 204. index_of must use the same order, or the colours come out wrong.
      for (uint32_t i = 0; i < 252; ++i) {
        uint32_t r = i / 42 * 255 / 5, g = i / 6 % 7 * 255 / 6, b = i % 6 * 255 / 5;
        palette[i] = r << 16 | g << 8 | b;
      }
      return {8, kind == Kind::rle8 ? 1u : 0u, 40, {}, palette};
    }
    // Uncompressed 16-bit pixels are 5-5-5 by definition, so no masks are needed; 5-6-5 has to
    // spell them out.
    case Kind::rgb555: return {16, 0, 40, {}, {}};
    case Kind::rgb565: return {16, 3, 40, {0xF800, 0x07E0, 0x001F}, {}};
    case Kind::rgb24: return {24, 0, 40, {}, {}};
    case Kind::rgb32: return {32, 0, 40, {}, {}};
    case Kind::v5_alpha: return {32, 3, 124, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, {}};
  }
  return {};
}

const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// The palette index of a scene pixel for the palette kinds.
uint8_t index_of(Kind kind, const uint8_t* p, int32_t x, int32_t y) {
  // The weights add up to 256, so white gives exactly 255 and the shift by 4 below stays within 0
  // to 15.
  int lum = (p[0] * 77 + p[1] * 150 + p[2] * 29) >> 8;
  switch (kind) {
    // Ordered dithering: the thresholds run from 8 to 248 over a 4 x 4 tile. A flat grey of 128
    // passes for entries 0 to 7, so half of the pixels turn white.
    case Kind::pal1: return lum > kBayer[y & 3][x & 3] * 16 + 8 ? 1 : 0;
    case Kind::pal4: return static_cast<uint8_t>(lum >> 4);
    default:
      // Each channel is rounded to its nearest step: red 200 gives (1000 + 127) / 255 = 4. The
      // largest index is 210 + 36 + 5 = 251, so the black tail of the palette is not used.
      return static_cast<uint8_t>((p[0] * 5 + 127) / 255 * 42 + (p[1] * 6 + 127) / 255 * 6 + (p[2] * 5 + 127) / 255);
  }
}

// One picture row in the file's pixel format, padded to 4 bytes.
void pack_row(Kind kind, const Layout& l, const uint8_t* scene_row, int32_t width, int32_t y, uint8_t* out) {
  for (int32_t x = 0; x < width; ++x) {
    const uint8_t* p = scene_row + static_cast<size_t>(x) * 4;
    switch (l.bits) {
      // The leftmost pixel sits in the highest bit: x = 10 lands in byte 1, bit 5.
      case 1: out[x / 8] |= static_cast<uint8_t>(index_of(kind, p, x, y) << (7 - x % 8)); break;
      case 4: out[x / 2] |= static_cast<uint8_t>(index_of(kind, p, x, y) << (x % 2 ? 0 : 4)); break;
      case 8: out[x] = index_of(kind, p, x, y); break;
      case 16: {
        uint16_t v = kind == Kind::rgb555 ? static_cast<uint16_t>((p[0] >> 3) << 10 | (p[1] >> 3) << 5 | p[2] >> 3)
                                          : static_cast<uint16_t>((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | p[2] >> 3);
        out[x * 2] = static_cast<uint8_t>(v);
        out[x * 2 + 1] = static_cast<uint8_t>(v >> 8);
        break;
      }
      default:
        // Serves 24 and 32 bits; the file stores blue first, the scene red first.
        out[x * (l.bits / 8)] = p[2];
        out[x * (l.bits / 8) + 1] = p[1];
        out[x * (l.bits / 8) + 2] = p[0];
        if (l.bits == 32) out[x * 4 + 3] = kind == Kind::v5_alpha ? p[3] : 0;
    }
  }
}

// BI_RLE8 codes for one row: runs of two or more equal bytes as (count, value), stretches
// without such runs in absolute mode (three or more bytes, padded to a 16-bit boundary).
void rle8_row(const uint8_t* row, int32_t width, std::vector<uint8_t>& out) {
  int32_t x = 0;
  while (x < width) {
    // The count is a single byte, so longer runs are split at 255.
    int32_t run = 1;
    while (x + run < width && run < 255 && row[x + run] == row[x]) ++run;
    if (run >= 2) {
      out.push_back(static_cast<uint8_t>(run));
      out.push_back(row[x]);
      x += run;
      continue;
    }
    // The byte at x is known to differ from its successor, or to be the last, so the stretch
    // starts with it and grows until an equal pair begins. For 5 6 7 7 it stops after 5 6, leaving
    // the pair to the next round.
    int32_t end = x + 1;
    while (end < width && end - x < 255 && !(end + 1 < width && row[end] == row[end + 1])) ++end;
    int32_t n = end - x;
    // After a zero byte, the values 0, 1 and 2 are escape codes, so absolute mode cannot express
    // one or two bytes. They go out as runs of one: 5 6 becomes 1 5 1 6.
    if (n < 3) {
      for (int32_t i = 0; i < n; ++i) {
        out.push_back(1);
        out.push_back(row[x + i]);
      }
    } else {
      out.push_back(0);
      out.push_back(static_cast<uint8_t>(n));
      out.insert(out.end(), row + x, row + end);
      if (n % 2) out.push_back(0);
    }
    x = end;
  }
  out.push_back(0);  // end of line
  out.push_back(0);
}

}  // namespace

const std::vector<uint8_t>& scene_rgba(Size size) { return scene(size).rgba; }

std::vector<uint8_t> make_bmp(Kind kind, Size size) {
  const Scene& s = scene(size);
  Layout l = layout_of(kind);
  // Rounds the bits up to whole 32-bit words: 10 pixels of 4 bits are 40 bits, hence 8 bytes.
  size_t row_size = ((static_cast<size_t>(size.width) * static_cast<size_t>(l.bits) + 31) / 32) * 4;
  // With the short header the three masks lie between header and palette and push the pixels back:
  // 5-6-5 pixels start at 14 + 40 + 12 = 66. The 124-byte header has room for its masks inside.
  size_t masks_after_header = l.info_size == 40 && l.compression == 3 ? 12 : 0;
  size_t offset = 14 + l.info_size + masks_after_header + l.palette.size() * 4;

  std::vector<uint8_t> pixels;
  std::vector<uint8_t> row(row_size);
  for (int32_t file_row = 0; file_row < size.height; ++file_row) {
    int32_t y = size.height - 1 - file_row;  // bottom-up
    // The row buffer is reused, so bits of the previous row must be cleared before pack_row ORs
    // new ones in.
    std::fill(row.begin(), row.end(), 0);
    pack_row(kind, l, &s.rgba[static_cast<size_t>(y) * static_cast<size_t>(size.width) * 4], size.width, y, row.data());
    if (l.compression == 1) {
      // Only the pixels are coded, not the padding, since run-length rows end with their own
      // marker.
      rle8_row(row.data(), size.width, pixels);
    } else {
      pixels.insert(pixels.end(), row.begin(), row.end());
    }
  }
  if (l.compression == 1) {
    pixels.push_back(0);  // end of bitmap
    pixels.push_back(1);
  }

  // The headers wait until now because the length of run-length data is known only after coding.
  std::vector<uint8_t> f(offset, 0);
  f[0] = 'B';
  f[1] = 'M';
  put32(f, 2, static_cast<uint32_t>(offset + pixels.size()));
  put32(f, 10, static_cast<uint32_t>(offset));
  put32(f, 14, l.info_size);
  put32(f, 18, static_cast<uint32_t>(size.width));
  put32(f, 22, static_cast<uint32_t>(size.height));
  put16(f, 26, 1);
  put16(f, 28, static_cast<uint16_t>(l.bits));
  put32(f, 30, l.compression);
  put32(f, 34, static_cast<uint32_t>(pixels.size()));
  put32(f, 38, 2835);  // 72 dpi
  put32(f, 42, 2835);
  size_t at = 14 + l.info_size;
  if (l.info_size == 124) {
    for (size_t i = 0; i < l.masks.size(); ++i) put32(f, 54 + i * 4, l.masks[i]);
    put32(f, 70, 0x73524742);  // colour space 'sRGB'
    put32(f, 122, 4);          // rendering intent: perceptual
  } else {
    for (size_t i = 0; i < masks_after_header / 4; ++i) put32(f, at + i * 4, l.masks[i]);
    at += masks_after_header;
  }
  // Low byte first, 0x00RRGGBB becomes blue, green, red, zero, the order of a BMP palette. The
  // colour count in the header stays 0, meaning two to the power of the depth, which matches the
  // 2, 16 and 256 entries.
  for (size_t i = 0; i < l.palette.size(); ++i) put32(f, at + i * 4, l.palette[i]);
  f.insert(f.end(), pixels.begin(), pixels.end());
  return f;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  // On the disk before any case runs: a write-back during the cases would disturb them.
  ok = std::fflush(out) == 0 && fsync(fileno(out)) == 0 && ok;
  // Closing comes first in the condition so that the file is closed even after an earlier failure;
  // a failed close also counts as a failed write.
  return std::fclose(out) == 0 && ok;
}

// A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<uint8_t> read_file(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return bytes;
  uint8_t chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  std::fclose(in);
  return bytes;
}

}  // namespace bench
