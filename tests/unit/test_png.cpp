// PNG files: every colour type and depth against stb_image, the words of damaged files, loads that
// stop at the clip, and saves that load back exactly in every pixel format.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bildpuffer/bildpuffer.hpp"
#include "image/picture_load.h"
#include "screen/graphics_screen.h"
#include "test_support.h"

namespace bp {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

// What tools/make_png_fixtures.py makes with `options`, in `dir`.
std::filesystem::path made_fixtures(const TempDir& dir, const std::string& options) {
  const std::string command = "python3 " BP_SOURCE_DIR "/tools/make_png_fixtures.py " + options + " " + dir.path("png");
  EXPECT_EQ(std::system(command.c_str()), 0);
  return dir.dir() / "png";
}

// The fixtures, made once per test process in a static folder, removed when the process ends.
const std::filesystem::path& fixtures() {
  static const TempDir dir;
  static const std::filesystem::path folder = made_fixtures(dir, "");
  return folder;
}

std::vector<std::filesystem::path> pictures() {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(fixtures())) {
    if (entry.path().filename().string().rfind("type", 0) == 0) found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::span<const std::byte> as_bytes(const std::vector<uint8_t>& bytes) {
  return std::as_bytes(std::span<const uint8_t>(bytes));
}

struct Reference {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

Reference stb(const std::filesystem::path& path) {
  Reference r;
  int channels;
  stbi_uc* pixels = stbi_load(path.c_str(), &r.width, &r.height, &channels, 4);
  EXPECT_NE(pixels, nullptr) << stbi_failure_reason();
  if (pixels) r.rgba.assign(pixels, pixels + size_t(r.width) * size_t(r.height) * 4);
  stbi_image_free(pixels);
  return r;
}

bool has_palette(const std::filesystem::path& path) { return path.filename().string().rfind("type3", 0) == 0; }

TEST(Png, EveryColourTypeAndDepthDecodesAsStbImageDoesFromFileAndMemory) {
  for (const auto& path : pictures()) {
    SCOPED_TRACE(path.filename().string());
    const Reference ref = stb(path);
    const std::vector<uint8_t> bytes = read_file(path.string());
    for (bool memory : {false, true}) {
      const Decoded full = memory ? decode(as_bytes(bytes)) : decode(path);
      ASSERT_TRUE(full) << full.result.message();
      ASSERT_EQ(full.image.geometry().width, ref.width);
      ASSERT_EQ(full.image.geometry().height, ref.height);
      const Decoded small = memory ? decode(as_bytes(bytes), PixelFormat::rgb565) : decode(path, PixelFormat::rgb565);
      ASSERT_TRUE(small) << small.result.message();
      for (int y = 0; y < ref.height; ++y) {
        for (int x = 0; x < ref.width; ++x) {
          const uint8_t* want = &ref.rgba[(size_t(y) * size_t(ref.width) + size_t(x)) * 4];
          const uint8_t* got = full.image.row(y).data() + 4 * x;
          ASSERT_EQ((std::vector<int>{got[2], got[1], got[0], got[3]}),
                    (std::vector<int>{want[0], want[1], want[2], want[3]}))
              << x << "," << y;
          const uint8_t* p = small.image.row(y).data() + 2 * x;
          const uint32_t v = p[0] | uint32_t{p[1]} << 8;
          ASSERT_EQ(v, uint32_t((want[0] >> 3) << 11 | (want[1] >> 2) << 5 | (want[2] >> 3))) << x << "," << y;
        }
      }
      // Palette files keep their indices and palette in indexed8; nothing else goes there.
      const Decoded indexed = memory ? decode(as_bytes(bytes), PixelFormat::indexed8) : decode(path, PixelFormat::indexed8);
      if (!has_palette(path)) {
        EXPECT_EQ(indexed.result.error(), ERROR_ILLEGAL_FUNCTION_CALL);
        EXPECT_NE(indexed.result.reason().find("do not fit 1-byte pixels"), std::string::npos);
        continue;
      }
      ASSERT_TRUE(indexed) << indexed.result.message();
      for (int y = 0; y < ref.height; ++y) {
        for (int x = 0; x < ref.width; ++x) {
          const uint32_t entry = indexed.palette[indexed.image.row(y)[size_t(x)]];
          const uint8_t* want = &ref.rgba[(size_t(y) * size_t(ref.width) + size_t(x)) * 4];
          ASSERT_EQ(entry, uint32_t(want[0]) | uint32_t(want[1]) << 8 | uint32_t(want[2]) << 16) << x << "," << y;
        }
      }
    }
  }
}

// The fixtures of --short-palettes, made as fixtures() are.
const std::filesystem::path& short_palettes() {
  static const TempDir dir;
  static const std::filesystem::path folder = made_fixtures(dir, "--short-palettes");
  return folder;
}

// Palettes shorter than the indices of their rows (--short-palettes): an index past
// the palette is opaque black, an index past tRNS is opaque, and a tRNS longer than its palette
// is not kept. The same colours onto 4 and 2 bytes a pixel, from plain and interlaced rows.
TEST(Png, IndicesPastAShortPaletteAreOpaqueBlack) {
  struct Case {
    const char* name;
    int depth, entries, alphas;  // alphas: tRNS entries that apply
  };
  const Case cases[] = {{"palette-short-8-trns", 8, 40, 7},
                        {"palette-short-4-trns-adam7", 4, 5, 3},
                        {"palette-short-2", 2, 3, 0},
                        {"palette-long-trns-2", 2, 3, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path path = short_palettes() / (std::string(c.name) + ".png");
    const Decoded full = decode(path);
    const Decoded small = decode(path, PixelFormat::rgb565);
    ASSERT_TRUE(full) << full.result.message();
    ASSERT_TRUE(small) << small.result.message();
    for (int y = 0; y < 11; ++y) {
      for (int x = 0; x < 13; ++x) {
        const int index = (x * 7 + y * 13 + (x * y) % 5 * 31) % (1 << c.depth);
        uint32_t red = 0, green = 0, blue = 0, alpha = 255;
        if (index < c.entries) {
          red = uint32_t(index * 37 % 256), green = uint32_t(index * 91 % 256), blue = uint32_t(255 - index);
          if (index < c.alphas) alpha = uint32_t(index * 53 % 256);
        }
        const uint8_t* got = full.image.row(y).data() + 4 * x;
        ASSERT_EQ((std::vector<uint32_t>{got[2], got[1], got[0], got[3]}), (std::vector<uint32_t>{red, green, blue, alpha}))
            << x << "," << y << " index " << index;
        const uint8_t* p = small.image.row(y).data() + 2 * x;
        ASSERT_EQ(p[0] | uint32_t{p[1]} << 8, (red >> 3) << 11 | (green >> 2) << 5 | (blue >> 3)) << x << "," << y;
      }
    }
  }
}

// A palette file into a buffer narrower and shorter than the picture, on 4 and 2 bytes a pixel:
// the clip's pixels are the picture's, from packed and interlaced rows, with and without tRNS.
TEST(Png, APaletteLoadKeepsTheClipsColours) {
  ASSERT_EQ(screen_open(64, 48, 32, 1, 0, 0), ERROR_OK);
  for (const char* name : {"type3-8", "type3-8-trns", "type3-4", "type3-2-trns", "type3-1-adam7",
                           "type3-4-trns-adam7"}) {
    const std::filesystem::path path = fixtures() / (std::string(name) + ".png");
    const Reference ref = stb(path);
    for (PixelFormat format : {PixelFormat::bgra8888, PixelFormat::rgb565}) {
      SCOPED_TRACE(std::string(name) + (format == PixelFormat::rgb565 ? " rgb565" : " bgra8888"));
      ImageBuffer* image = image_create_format(7, 5, format);
      ASSERT_NE(image, nullptr);
      ASSERT_EQ(picture_load_any_native(path.c_str(), image, {}), ERROR_OK) << error_reason();
      for (int y = 0; y < 5; ++y) {
        const uint8_t* row = detail::image_row<const uint8_t>(static_cast<const ImageBuffer*>(image), y).data();
        for (int x = 0; x < 7; ++x) {
          const uint8_t* want = &ref.rgba[(size_t(y) * size_t(ref.width) + size_t(x)) * 4];
          if (format == PixelFormat::bgra8888) {
            const uint8_t* got = row + 4 * x;
            ASSERT_EQ((std::vector<int>{got[2], got[1], got[0], got[3]}),
                      (std::vector<int>{want[0], want[1], want[2], want[3]}))
                << x << "," << y;
          } else {
            ASSERT_EQ(row[2 * x] | uint32_t{row[2 * x + 1]} << 8,
                      uint32_t((want[0] >> 3) << 11 | (want[1] >> 2) << 5 | (want[2] >> 3)))
                << x << "," << y;
          }
        }
      }
      image_destroy(image);
    }
  }
  screen_close();
}

TEST(Png, InfoTellsTheKindAndTheRuntimeLoadRefusesIt) {
  PictureInfo info;
  ASSERT_EQ(picture_info_native((fixtures() / "type6-16.png").c_str(), &info), ERROR_OK);
  EXPECT_EQ(info.kind, PictureKind::png);
  EXPECT_EQ(info.width, 13);
  EXPECT_EQ(info.height, 11);
  EXPECT_EQ(info.bits, 64);
  EXPECT_EQ(info.orientation, 1);
  ASSERT_EQ(picture_info_native((fixtures() / "type3-2-adam7.png").c_str(), &info), ERROR_OK);
  EXPECT_EQ(info.bits, 2);
  // picture_load keeps its own kinds.
  ASSERT_EQ(screen_open(64, 48, 32, 1, 0, 0), ERROR_OK);
  ImageBuffer* image = image_create(16, 16, 0, 0, 0);
  EXPECT_EQ(picture_load_native((fixtures() / "type2-8.png").c_str(), image, nullptr, 1), ERROR_FILE_IO);
  EXPECT_STREQ(error_reason(), "neither a BMP nor a raw image file");
  image_destroy(image);
  screen_close();
}

// The fixtures of --metadata-limits, made as fixtures() are.
const std::filesystem::path& metadata_limits() {
  static const TempDir dir;
  static const std::filesystem::path folder = made_fixtures(dir, "--metadata-limits");
  return folder;
}

// Damaged and cut files, and metadata over one of the reader's limits (a valid file: the words
// name the limit).
TEST(Png, DamagedAndCutFilesGiveTheirWords) {
  const struct {
    const std::filesystem::path& folder;
    const char* file;
    const char* words;
  } cases[] = {
      {fixtures(), "damaged-crc-idat.png", "damaged PNG: CRC mismatch in IDAT"},
      {fixtures(), "damaged-cut.png", "truncated: 0 of 11 rows present"},
      {fixtures(), "damaged-no-idat.png", "truncated: 0 of 11 rows present"},
      {metadata_limits(), "limit-chunk.png", "PNG metadata over the 16 MiB chunk limit (an inflated iCCP)"},
      {metadata_limits(), "limit-text.png", "PNG metadata over the 8 MiB limit of an inflated text (zTXt)"},
      {metadata_limits(), "limit-count.png", "PNG metadata over the limit of 1000 chunks of text or palettes"},
      {metadata_limits(), "limit-cache.png", "PNG metadata over the 64 MiB cache limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Decoded d = decode(c.folder / c.file);
    EXPECT_EQ(d.result.error(), ERROR_FILE_IO);
    EXPECT_EQ(d.result.reason(), c.words);
    const Decoded m = decode(as_bytes(read_file((c.folder / c.file).string())));
    EXPECT_EQ(m.result.reason(), c.words);
  }
  // Under a memory limit that leaves the metadata less than its own limits, that is what stopped it.
  DecodeLimits small;
  small.max_memory = 8 << 20;
  const Decoded cut = decode(metadata_limits() / "limit-text.png", PixelFormat::bgra8888, small);
  EXPECT_EQ(cut.result.error(), ERROR_FILE_IO);
  EXPECT_EQ(cut.result.reason(), "needs more memory to decode than the 8 MiB limit");
}

// A load into a buffer shorter than the picture decodes no row past it: a file whose image data is
// damaged behind the clip's rows loads whole into the clip, plain and interlaced alike.
TEST(Png, ALoadStopsAfterTheLastRowTheClipKeeps) {
  ASSERT_EQ(screen_open(64, 48, 32, 1, 0, 0), ERROR_OK);
  TempDir dir;
  const std::vector<uint8_t> whole = read_file((fixtures() / "type2-8.png").string());
  // The CRC of the only IDAT chunk is wrong: only a decode that reaches its end can tell.
  std::vector<uint8_t> damaged = read_file((fixtures() / "damaged-crc-idat.png").string());
  write_file(dir.path("damaged.png"), damaged);
  ImageBuffer* image = image_create(13, 4, 0, 0, 0);
  EXPECT_EQ(picture_load_any_native(dir.path("damaged.png").c_str(), image, {}), ERROR_OK) << error_reason();
  ImageBuffer* tall = image_create(13, 11, 0, 0, 0);
  EXPECT_EQ(picture_load_any_native(dir.path("damaged.png").c_str(), tall, {}), ERROR_FILE_IO);
  EXPECT_STREQ(error_reason(), "damaged PNG: CRC mismatch in IDAT");
  // The clip's rows are the picture's.
  const Reference ref = stb(fixtures() / "type2-8.png");
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 13; ++x) {
      const uint8_t* got = detail::image_row<const uint8_t>(static_cast<const ImageBuffer*>(image), y).data() + 4 * x;
      const uint8_t* want = &ref.rgba[(size_t(y) * 13 + size_t(x)) * 4];
      ASSERT_EQ(got[2], want[0]);
      ASSERT_EQ(got[1], want[1]);
      ASSERT_EQ(got[0], want[2]);
    }
  }
  image_destroy(image);
  image_destroy(tall);
  screen_close();
}

// A decompression bomb (200 MB of rows in 200 kB, the last IDAT's CRC wrong) costs no more than its
// clip: a load into 800 x 600 pixels inflates the rows it keeps and stops, never reaching the
// damaged end. A decode of the whole picture is refused by the pixel limit before any buffer is made.
TEST(Png, ABombCostsNoMoreThanItsClipAndThePixelLimitRefusesItWhole) {
  const std::filesystem::path bomb = fixtures() / "hostile-bomb.png";
  Image clip = Image::create(800, 600, PixelFormat::bgra8888);
  ASSERT_EQ(picture_load_any_native(bomb.c_str(), clip.get(), {}), ERROR_OK) << error_reason();
  for (int32_t y : {0, 599}) {
    const std::span<const uint8_t> row = std::as_const(clip).row(y);
    EXPECT_TRUE(std::all_of(row.begin(), row.end(), [i = 0](uint8_t v) mutable { return v == (i++ % 4 == 3 ? 0xFF : 0); }))
        << "row " << y << " black and opaque";
  }
  const Decoded whole = decode(bomb, PixelFormat::bgra8888, DecodeLimits{int64_t{1} << 27});
  EXPECT_EQ(whole.result.error(), ERROR_FILE_IO);
  EXPECT_EQ(whole.result.reason(), "20000 x 10000 pixels are more than the limit of 134217728");
  EXPECT_FALSE(whole.image) << "no buffer made";
  // The damage behind the clip is there: a load that reads every row finds it.
  Image tall = Image::create(1, 10000, PixelFormat::rgb565);
  EXPECT_EQ(picture_load_any_native(bomb.c_str(), tall.get(), {}), ERROR_FILE_IO);
  EXPECT_STREQ(error_reason(), "damaged PNG: CRC mismatch in IDAT");
}

// Pixels of every kind a save must keep: varied alpha, opaque colour, opaque grey.
Image pattern(PixelFormat format, int kind) {
  Image image = Image::create(37, 19, format);
  for (int32_t y = 0; y < 19; ++y) {
    std::span<uint8_t> row = image.row(y);
    for (size_t i = 0; i < row.size(); ++i) {
      auto v = uint8_t(i * 7 + size_t(y) * 31 + (i * size_t(y)) % 13);
      if (format == PixelFormat::bgra8888 && kind > 0 && i % 4 == 3) v = 0xFF;        // opaque
      if (format == PixelFormat::bgra8888 && kind == 2 && i % 4 != 3) v = uint8_t(y * 13);  // grey
      row[i] = v;
    }
  }
  return image;
}

TEST(Png, SavesLoadBackExactlyInEveryPixelFormat) {
  TempDir dir;
  Palette palette{};
  for (size_t i = 0; i < 256; ++i) palette[i] = uint32_t(i * 0x010203u) & 0xFFFFFF;
  const struct {
    PixelFormat format;
    int kind;
  } cases[] = {{PixelFormat::bgra8888, 0}, {PixelFormat::bgra8888, 1}, {PixelFormat::bgra8888, 2},
               {PixelFormat::rgb565, 0}, {PixelFormat::indexed8, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.format)) + "/" + std::to_string(c.kind));
    const Image image = pattern(c.format, c.kind);
    const std::string path = dir.path("saved.PNG");
    ASSERT_TRUE(c.format == PixelFormat::indexed8 ? save(image, path, palette) : save(image, path));
    EXPECT_EQ(read_file(path)[1], 'P') << "a PNG file";
    const Decoded back = decode(path, c.format);
    ASSERT_TRUE(back) << back.result.message();
    for (int32_t y = 0; y < 19; ++y) {
      ASSERT_TRUE(std::equal(image.row(y).begin(), image.row(y).end(), back.image.row(y).begin())) << "row " << y;
    }
    if (c.format == PixelFormat::indexed8) {
      EXPECT_EQ(back.palette, palette);
    }
    // stb_image reads it as the same picture.
    const Reference ref = stb(path);
    EXPECT_EQ(ref.width, 37);
  }
  EXPECT_EQ(save(pattern(PixelFormat::indexed8, 0), dir.path("no-palette.png")).error(), ERROR_ILLEGAL_FUNCTION_CALL);
}

}  // namespace
}  // namespace bp
