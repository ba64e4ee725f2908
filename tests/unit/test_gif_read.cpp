// GIF decoding: first frames written at test time with giflib (plain and interlaced, transparent
// index, frames smaller than the picture, local colour tables) decode as stb_image gives them,
// into indices with their palette, and a clip takes exactly the part of the whole; cut and
// damaged files give their words.
#include <gtest/gtest.h>

#include <gif_lib.h>
#include <stb/stb_image.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "core/runtime_error.h"
#include "bildpuffer/bildpuffer.hpp"
#include "image/picture_load.h"
#include "test_support.h"

namespace bp {
namespace {

// One picture for encode to write, and the numbers the test then checks against. At least one of
// the two tables needs bits, since the pixels are drawn from it.
struct GifCase {
  const char* name;
  int width, height;              // the logical screen
  // Place of the frame on the screen. Screen pixels outside this rectangle are expected to show
  // the background.
  int left, top, frame_width, frame_height;
  bool interlaced;
  int global_bits;                // 0: no global table
  // A local table wins over the global one, for the pixel values as well as the colours.
  int local_bits;                 // 0: no local table
  int background;
  int transparent;                // -1: none
};

// The short interlaced case has 3 rows, so the second pass, which starts at row 4, is empty and
// the rows come as 0, 2, 1. In the local-table case the transparent index 7 exists only in the
// 32-colour local table, not in the 4-colour global one.
const GifCase kCases[] = {
    {"plain", 23, 17, 0, 0, 23, 17, false, 8, 0, 0, -1},
    {"interlaced", 23, 17, 0, 0, 23, 17, true, 8, 0, 0, -1},
    {"interlaced-short", 9, 3, 0, 0, 9, 3, true, 4, 0, 0, -1},
    {"transparent", 19, 11, 0, 0, 19, 11, false, 4, 0, 0, 3},
    {"frame-inside-background", 30, 20, 5, 3, 17, 12, false, 4, 0, 2, -1},
    {"frame-inside-no-background", 30, 20, 5, 3, 17, 12, true, 4, 0, 0, 1},
    {"local-table", 16, 16, 2, 2, 12, 13, false, 2, 5, 1, 7},
    {"two-colours", 21, 9, 0, 0, 21, 9, false, 1, 0, 0, -1},
};

// Only a view: the vector must outlive every use of the span.
std::span<const std::byte> as_bytes(const std::vector<uint8_t>& v) {
  return {reinterpret_cast<const std::byte*>(v.data()), v.size()};
}

// x and y count from the frame's corner, not the screen's. The modulo keeps the value inside the
// table: (5, 2) at 4 bits gives 15 + 10 + 3 = 28, so 12.
uint8_t index_at(int x, int y, int bits) { return uint8_t((x * 3 + y * 5 + (x * y) % 7) % (1 << bits)); }

// The seed sets red and green apart, so that a decoder using the wrong table is noticed: entry 1
// is (38, 98, 253) with seed 1 and (46, 154, 253) with seed 9. Sums past 255 wrap. The caller
// frees the map.
ColorMapObject* colour_map(int bits, int seed) {
  std::vector<GifColorType> colours(size_t(1) << bits);
  for (size_t i = 0; i < colours.size(); ++i) {
    colours[i] = {uint8_t(i * 37 + size_t(seed)), uint8_t(i * 91 + 7 * size_t(seed)), uint8_t(i * 53 + 200)};
  }
  return GifMakeMapObject(int(colours.size()), colours.data());
}

// Write callback for giflib; UserData is the vector handed to EGifOpen. Returning the full count
// reports success, a smaller one would count as a failed write.
int gather(GifFileType* gif, const GifByteType* bytes, int count) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), bytes, bytes + count);
  return count;
}

std::vector<uint8_t> encode(const GifCase& c) {
  std::vector<uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, gather, &error);
  // GIF89a, which the graphics control extension belongs to. It must be set before the screen
  // descriptor, since the signature is written along with that.
  EGifSetGifVersion(gif, true);
  ColorMapObject* global = c.global_bits ? colour_map(c.global_bits, 1) : nullptr;
  ColorMapObject* local = c.local_bits ? colour_map(c.local_bits, 9) : nullptr;
  EGifPutScreenDesc(gif, c.width, c.height, 8, c.background, global);
  // The extension applies to the image that follows it, so it has to go out before the image
  // descriptor.
  if (c.transparent >= 0) {
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, c.transparent};
    GifByteType block[4];
    EGifGCBToExtension(&gcb, block);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, block);
  }
  EGifPutImageDesc(gif, c.left, c.top, c.frame_width, c.frame_height, c.interlaced, local);
  const int bits = c.local_bits ? c.local_bits : c.global_bits;
  std::vector<GifPixelType> line(size_t(c.frame_width));
  auto put = [&](int y) {
    for (int x = 0; x < c.frame_width; ++x) line[size_t(x)] = index_at(x, y, bits);
    EGifPutLine(gif, line.data(), c.frame_width);
  };
  // giflib compresses rows in the order it gets them, even for an interlaced image, so the passes
  // are laid out here. With 17 rows they are 0, 8, 16, then 4, 12, then 2, 6, 10, 14, then the odd
  // rows.
  if (c.interlaced) {
    const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (int y = start[pass]; y < c.frame_height; y += step[pass]) put(y);
  } else {
    for (int y = 0; y < c.frame_height; ++y) put(y);
  }
  // Closing writes the trailer and frees gif; out is complete only after this.
  EGifCloseFile(gif, &error);
  // giflib works on its own copies of the maps, and freeing a null map does nothing.
  GifFreeMapObject(global);
  GifFreeMapObject(local);
  return out;
}

// Pixels as 0xAARRGGBB, row by row.
std::vector<uint32_t> stb_pixels(const std::vector<uint8_t>& bytes, int* width, int* height) {
  int channels = 0;
  stbi_uc* rgba = stbi_load_from_memory(bytes.data(), int(bytes.size()), width, height, &channels, 4);
  std::vector<uint32_t> out;
  // A failed decode gives an empty vector.
  if (!rgba) return out;
  for (int i = 0; i < *width * *height; ++i) {
    const stbi_uc* p = rgba + 4 * i;
    out.push_back(uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
  }
  stbi_image_free(rgba);
  return out;
}

// For images with 4 bytes a pixel only. Going through row(y) makes no assumption about how rows
// follow one another in memory.
std::vector<uint32_t> pixels_of(const Image& image, int width, int height) {
  std::vector<uint32_t> out;
  for (int y = 0; y < height; ++y) {
    auto row = image.row(y);
    for (int x = 0; x < width; ++x) {
      uint32_t v;
      std::memcpy(&v, row.data() + 4 * x, 4);
      out.push_back(v);
    }
  }
  return out;
}

// p holds rows of the given width; w and h must not exceed the picture, so callers clamp them
// first.
std::vector<uint32_t> top_left(const std::vector<uint32_t>& p, int width, int w, int h) {
  std::vector<uint32_t> out;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.push_back(p[size_t(y * width + x)]);
  return out;
}

TEST(GifRead, FirstFramesDecodeAsStbImageGivesThem) {
  test::TempDir dir;
  for (const GifCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = encode(c);
    int width = 0, height = 0;
    std::vector<uint32_t> expected = stb_pixels(bytes, &width, &height);
    ASSERT_EQ(width, c.width);
    ASSERT_EQ(height, c.height);
    // stb_image copies the background colour in its own table's order, blue first: it is
    // expected with red and blue in their places.
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const bool in = x >= c.left && x < c.left + c.frame_width && y >= c.top && y < c.top + c.frame_height;
        uint32_t& p = expected[size_t(y * width + x)];
        // Swaps the lowest and third bytes and keeps alpha and green: 0xFF112233 becomes
        // 0xFF332211. For background 0 the pixels stay as stb_image gives them.
        if (!in && c.background > 0) p = (p & 0xFF00FF00u) | (p >> 16 & 0xFF) | (p & 0xFF) << 16;
      }
    }
    const Decoded d = decode(as_bytes(bytes));
    ASSERT_EQ(d.result.error(), ERROR_OK) << d.result.reason();
    EXPECT_EQ(d.image.geometry().width, c.width);
    EXPECT_TRUE(pixels_of(d.image, width, height) == expected);

    const std::string path = dir.path(std::string(c.name) + ".gif");
    test::write_file(path, bytes);
    PictureInfo info;
    ASSERT_EQ(picture_info_native(path.c_str(), &info), ERROR_OK);
    EXPECT_EQ(info.kind, PictureKind::gif);
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);

    // Indices with the frame's own table; the background index outside the frame.
    const Decoded indices = decode(path, PixelFormat::indexed8);
    ASSERT_EQ(indices.result.error(), ERROR_OK) << indices.result.reason();
    const int bits = c.local_bits ? c.local_bits : c.global_bits;
    // Same bits and seeds as in encode, so this is the table that was written for the frame.
    ColorMapObject* map = colour_map(bits, c.local_bits ? 9 : 1);
    for (int i = 0; i < map->ColorCount; ++i) {
      const GifColorType& k = map->Colors[i];
      // Palette entries hold red in the low byte and zero on top, the transparent index included:
      // (38, 98, 253) is 0x00FD6226.
      EXPECT_EQ(indices.palette[size_t(i)], uint32_t(k.Blue) << 16 | uint32_t(k.Green) << 8 | k.Red);
    }
    GifFreeMapObject(map);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const bool in = x >= c.left && x < c.left + c.frame_width && y >= c.top && y < c.top + c.frame_height;
        const int want = in ? index_at(x - c.left, y - c.top, bits) : c.background;
        ASSERT_EQ(indices.image.row(y)[size_t(x)], want) << x << ", " << y;
      }
    }

    // A smaller buffer takes the top left exactly.
    for (auto [w, h] : {std::pair{7, 6}, std::pair{30, 2}, std::pair{4, 40}}) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
      Image small = Image::create(w, h, PixelFormat::bgra8888);
      ASSERT_EQ(picture_load_any_native(path.c_str(), small.get(), {nullptr, 1, false}), ERROR_OK) << error_reason();
      // Only the overlap is compared: a 30x2 buffer on a 23x17 picture checks 23x2, and a 4x40 one
      // checks 4x17.
      const int kw = std::min(w, width), kh = std::min(h, height);
      EXPECT_TRUE(pixels_of(small, kw, kh) == top_left(expected, width, kw, kh));
    }
  }
}

TEST(GifRead, CutAndDamagedFilesGiveTheirWords) {
  const GifCase plain{"plain", 40, 60, 0, 0, 40, 60, false, 8, 0, 0, -1};
  const std::vector<uint8_t> whole = encode(plain);
  int width, height;
  const std::vector<uint32_t> expected = stb_pixels(whole, &width, &height);

  const std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(whole.size() / 2));
  const Decoded d = decode(as_bytes(cut));
  EXPECT_EQ(d.result.error(), ERROR_FILE_IO);
  std::smatch m;
  // Kept in a named string because the match holds iterators into it.
  const std::string reason = d.result.reason();
  ASSERT_TRUE(std::regex_match(reason, m, std::regex("truncated: (\\d+) of 60 rows present"))) << reason;
  const int present = std::stoi(m[1]);
  EXPECT_GT(present, 5);
  EXPECT_LT(present, 60);
  // The rows reported as present must equal those of the undamaged file.
  EXPECT_TRUE(pixels_of(d.image, 40, present) == top_left(expected, 40, 40, present));

  const GifCase interlaced{"interlaced", 40, 60, 0, 0, 40, 60, true, 8, 0, 0, -1};
  const std::vector<uint8_t> passes = encode(interlaced);
  const std::vector<uint8_t> cut_passes(passes.begin(), passes.begin() + long(passes.size() / 2));
  // Interlaced rows arrive out of order, so these words carry no count of leading rows.
  EXPECT_EQ(decode(as_bytes(cut_passes)).result.reason(), "truncated: interlaced image data cut short");

  std::vector<uint8_t> outside = whole;  // the frame's left edge moved so it reaches past the screen
  // 6 bytes of signature, 7 of screen descriptor and 256 colours of 3 bytes put the image
  // descriptor at 781. This holds because the plain case writes no extension before it.
  const size_t descriptor = 13 + 3 * 256;
  ASSERT_EQ(outside[descriptor], 0x2C);
  // Low byte of the left edge: 1 + 40 columns end at 41 on a screen 40 wide.
  outside[descriptor + 1] = 1;
  std::vector<uint8_t> no_frame(whole.begin(), whole.begin() + long(descriptor));
  // The trailer byte, so that the file ends properly but has no image.
  no_frame.push_back(0x3B);
  std::vector<uint8_t> bad_code = whole;
  // The descriptor takes 10 bytes and no local table follows, so the code size comes right after
  // it.
  bad_code[descriptor + 10] = 12;  // an LZW code size no GIF has
  struct Case {
    std::vector<uint8_t> bytes;
    // A regular expression matched against the whole reason, hence the escaped parentheses.
    const char* words;
  };
  for (const Case& c : {Case{outside, "damaged GIF: the first frame \\(40 x 60 at 1, 0\\) lies outside the picture"},
                        Case{no_frame, "damaged GIF: .*"},
                        Case{bad_code, "damaged GIF: an LZW code size of 12 bits \\(at most 8\\)"},
                        Case{std::vector<uint8_t>(whole.begin(), whole.begin() + 9), "truncated GIF header"}}) {
    const Decoded bad = decode(as_bytes(c.bytes));
    EXPECT_EQ(bad.result.error(), ERROR_FILE_IO);
    EXPECT_TRUE(std::regex_match(bad.result.reason(), std::regex(c.words))) << bad.result.reason();
  }
}

}  // namespace
}  // namespace bp
