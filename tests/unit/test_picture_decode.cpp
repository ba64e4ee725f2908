// Decoding without a screen: every BMP suite file, from a file and from memory, in each pixel
// format against what picture_load gives on a screen of that depth; raw files; the pixel limit;
// cut and damaged data from memory and file alike; and that nothing of the screen's changes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime_error.h"
#include "bildpuffer/bildpuffer.hpp"
#include "bmp_load_test.h"
#include "image/image_buffer.h"
#include "image/picture_load.h"
#include "screen/draw_target.h"
#include "test_support.h"

namespace bp {
namespace {

using test::TempDir;

std::span<const std::byte> as_bytes(const std::vector<uint8_t>& v) {
  return {reinterpret_cast<const std::byte*>(v.data()), v.size()};
}

// The pixel rows of an image, without the slack behind each row.
std::vector<uint8_t> rows_of(const Image& image) {
  std::vector<uint8_t> out;
  const Geometry g = image.geometry();
  for (int32_t y = 0; y < g.height; ++y) {
    auto row = image.row(y);
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

struct Outcome {
  int32_t error = -1;
  std::string reason;
  std::vector<uint8_t> rows;
  int32_t width = -1, height = -1, bytes = -1;
};

Outcome outcome_of(const Decoded& d) {
  const Geometry g = d.image.geometry();
  return {d.result.error(), d.result.reason(), rows_of(d.image), g.width, g.height, g.bytes_per_pixel};
}

constexpr PixelFormat kFormats[] = {PixelFormat::bgra8888, PixelFormat::rgb565, PixelFormat::indexed8};

int32_t depth_of(PixelFormat f) { return static_cast<int32_t>(f) * 8; }

// What a load of every kind (opaque, as decodes are) gives for the file on a headless screen of the format's depth, into a
// buffer of the picture's own size filled with the default colour; the device palette after it.
Outcome loaded(const std::string& path, PixelFormat format, Palette* device) {
  Outcome o;
  PictureInfo info;
  if (picture_info_native(path.c_str(), &info) != ERROR_OK) return o;
  screen_presentation_set(PresentationKind::headless);
  EXPECT_EQ(screen_open(64, 48, depth_of(format), 1, 0, 0), ERROR_OK);
  Image image(image_create(int32_t(info.width), int32_t(info.height), 0, depth_of(format), -1));
  if (image) {
    o.error = picture_load_any_kind_native(path.c_str(), image.get(), nullptr);
    o.reason = error_reason();
    o.rows = rows_of(image);
    const Geometry g = image.geometry();
    o.width = g.width, o.height = g.height, o.bytes = g.bytes_per_pixel;
    std::memcpy(device->data(), screen_current()->device_palette, sizeof *device);
  }
  screen_close();
  return o;
}

std::vector<std::filesystem::path> suite_files() {
  std::vector<std::filesystem::path> files;
  const std::string shared = test::shared_dir();
  if (shared.empty()) return files;
  for (const char* folder : {"b", "g", "q"}) {
    for (const auto& e : std::filesystem::directory_iterator(shared + "/testdata/bmpsuite/" + folder)) {
      files.push_back(e.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(PictureDecode, SuiteFilesDecodeAsPictureLoadGivesThemFromFileAndMemory) {
  const auto files = suite_files();
  if (files.empty()) GTEST_SKIP() << "the BMP suite (../shared/testdata/bmpsuite) is not there";
  int compared = 0;
  for (const auto& path : files) {
    const std::vector<uint8_t> bytes = test::read_file(path.string());
    for (PixelFormat format : kFormats) {
      SCOPED_TRACE(path.string() + " as " + std::to_string(int(format)) + "-byte pixels");
      ASSERT_EQ(screen_current(), nullptr);
      const Decoded from_file = decode(path, format);
      const Decoded from_memory = decode(as_bytes(bytes), format);
      const Outcome f = outcome_of(from_file), m = outcome_of(from_memory);
      EXPECT_EQ(f.error, m.error);
      EXPECT_EQ(f.reason, m.reason);
      EXPECT_TRUE(f.rows == m.rows);
      EXPECT_EQ(from_file.palette, from_memory.palette);

      Palette device{};
      const Outcome l = loaded(path.string(), format, &device);
      if (l.error < 0) {  // no header a buffer could be sized by: the decode fails too
        EXPECT_NE(f.error, ERROR_OK);
        EXPECT_FALSE(from_file.image);
        continue;
      }
      ++compared;
      EXPECT_EQ(f.error, l.error);
      EXPECT_EQ(f.reason, l.reason);
      EXPECT_EQ(f.width, l.width);
      EXPECT_EQ(f.height, l.height);
      EXPECT_EQ(f.bytes, l.bytes);
      EXPECT_TRUE(f.rows == l.rows) << "pixels differ from picture_load's";
      PictureInfo info;
      picture_info_native(path.c_str(), &info);
      if (info.bits <= 8 && l.error == ERROR_OK) {
        const size_t entries = size_t{1} << info.bits;
        EXPECT_TRUE(std::equal(device.begin(), device.begin() + entries, from_file.palette.begin()));
      }
    }
  }
  EXPECT_GT(compared, 200);
}

// A small palette picture and an RLE8 one whose codes skip pixels, from the project's fixtures.
std::vector<uint8_t> fixture_pal8() {
  test::BmpFields f;
  f.width = 5, f.height = 3, f.bits = 8, f.palette = test::palette_of(256);
  f.pixels = test::bmp_rows(8, {{0, 1, 2, 3, 255}, {9, 8, 7, 6, 5}, {100, 101, 102, 103, 104}});
  return test::bmp_bytes(f);
}
std::vector<uint8_t> fixture_rle8() {
  test::BmpFields f;
  f.width = 6, f.height = 3, f.bits = 8, f.compression = 1, f.palette = test::palette_of(16);
  // Row 0: a run of 3 of index 2, then a delta of one row and two columns, a run, the end.
  f.pixels = {3, 2, 0, 2, 2, 1, 2, 5, 0, 1};
  return test::bmp_bytes(f);
}
std::vector<uint8_t> fixture_rgb24() {
  test::BmpFields f;
  f.width = 7, f.height = -4, f.bits = 24;
  std::vector<std::vector<uint32_t>> rows(4, std::vector<uint32_t>(7));
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 7; ++x) rows[y][x] = (x * 40) << 16 | (y * 60) << 8 | (x * y * 9);
  f.pixels = test::bmp_rows(24, rows, true);
  return test::bmp_bytes(f);
}

TEST(PictureDecode, CutAndDamagedDataGiveTheSameWordsFromMemoryAsFromAFile) {
  TempDir dir;
  const std::vector<uint8_t> pictures[] = {fixture_pal8(), fixture_rle8(), fixture_rgb24()};
  for (const auto& whole : pictures) {
    std::vector<std::vector<uint8_t>> cases;
    for (size_t cut : {size_t{0}, size_t{1}, size_t{2}, size_t{14}, size_t{20}, size_t{40}, size_t{54}, size_t{60},
                       whole.size() / 2, whole.size() - 3, whole.size() - 1}) {
      if (cut <= whole.size()) cases.emplace_back(whole.begin(), whole.begin() + long(cut));
    }
    for (size_t at : {size_t{0}, size_t{14}, size_t{18}, size_t{26}, size_t{28}, size_t{30}}) {
      auto damaged = whole;
      damaged[at] ^= 0xA5;
      cases.push_back(damaged);
    }
    for (const auto& bytes : cases) {
      const std::string path = dir.path("case.bmp");
      test::write_file(path, bytes);
      for (PixelFormat format : kFormats) {
        SCOPED_TRACE(std::to_string(bytes.size()) + " bytes as " + std::to_string(int(format)));
        const Outcome f = outcome_of(decode(std::filesystem::path(path), format));
        const Outcome m = outcome_of(decode(as_bytes(bytes), format));
        EXPECT_EQ(f.error, m.error);
        EXPECT_EQ(f.reason, m.reason);
        EXPECT_TRUE(f.rows == m.rows);
      }
    }
  }
  // The words themselves: a file cut inside its rows says how many arrived.
  const auto whole = fixture_rgb24();
  const Decoded cut = decode(as_bytes(std::vector<uint8_t>(whole.begin(), whole.end() - 30)));
  EXPECT_EQ(cut.result.error(), ERROR_FILE_IO);
  EXPECT_EQ(cut.result.reason(), "truncated: 2 of 4 rows present");
  EXPECT_TRUE(cut.image) << "the rows that arrived are kept";
  EXPECT_EQ(decode(as_bytes({})).result.reason(), "an empty file");
}

TEST(PictureDecode, PixelsPalettesAndGeometryOfEachFormat) {
  const auto bytes = fixture_pal8();
  const Decoded indexed = decode(as_bytes(bytes), PixelFormat::indexed8);
  ASSERT_TRUE(indexed) << indexed.result.message();
  const Geometry g = indexed.image.geometry();
  EXPECT_EQ(g.width, 5);
  EXPECT_EQ(g.height, 3);
  EXPECT_EQ(g.bytes_per_pixel, 1);
  EXPECT_EQ(std::vector<uint8_t>(indexed.image.row(0).begin(), indexed.image.row(0).end()),
            (std::vector<uint8_t>{0, 1, 2, 3, 255}));
  // 0x00BBGGRR with 8-bit components, as the file holds them.
  const uint32_t c = test::palette_colour(255);
  EXPECT_EQ(indexed.palette[255], ((c & 0xFF) << 16) | (c & 0xFF00) | (c >> 16));

  const Decoded bgra = decode(as_bytes(bytes));
  ASSERT_TRUE(bgra);
  uint32_t first;
  std::memcpy(&first, bgra.image.row(2).data() + 4 * 4, 4);
  EXPECT_EQ(first, 0xFF000000u | test::palette_colour(104));

  const Decoded rle = decode(as_bytes(fixture_rle8()), PixelFormat::rgb565);
  ASSERT_TRUE(rle) << rle.result.message();
  uint16_t skipped;
  std::memcpy(&skipped, rle.image.row(0).data(), 2);  // the top row, which no code reaches
  EXPECT_EQ(skipped, 0xF81F) << "pixels the codes never set keep the default colour";

  EXPECT_EQ(decode(as_bytes(bytes), PixelFormat(3)).result.error(), ERROR_ILLEGAL_FUNCTION_CALL);
}

// Each way a decode fails, with the number the operation returns and records for it.
TEST(PictureDecode, EachFailureGivesItsNumber) {
  TempDir dir;
  test::BmpFields no_width;
  no_width.width = 0;
  const auto whole = fixture_rgb24();
  struct FailCase {
    const char* name;
    std::vector<uint8_t> bytes;  // the file's; none for a missing file
    bool file, output;
    PixelFormat format;
    int64_t max_pixels;
    int32_t error;
  };
  const FailCase cases[] = {
      {"missing file", {}, false, true, PixelFormat::bgra8888, 1 << 20, ERROR_FILE_NOT_FOUND},
      {"not a picture", {'t', 'e', 'x', 't'}, true, true, PixelFormat::bgra8888, 1 << 20, ERROR_FILE_IO},
      {"damaged header", test::bmp_bytes(no_width), true, true, PixelFormat::bgra8888, 1 << 20, ERROR_FILE_IO},
      {"cut short", {whole.begin(), whole.end() - 30}, true, true, PixelFormat::bgra8888, 1 << 20, ERROR_FILE_IO},
      {"over max_pixels", whole, true, true, PixelFormat::bgra8888, 27, ERROR_FILE_IO},
      {"24-bit pixels into indexed8", whole, true, true, PixelFormat::indexed8, 1 << 20, ERROR_ILLEGAL_FUNCTION_CALL},
      {"no such pixel format", whole, true, true, PixelFormat(3), 1 << 20, ERROR_ILLEGAL_FUNCTION_CALL},
      {"null output", whole, true, false, PixelFormat::bgra8888, 1 << 20, ERROR_ILLEGAL_FUNCTION_CALL},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.path(c.file ? "case.bmp" : "missing.bmp");
    if (c.file) test::write_file(path, c.bytes);
    ImageBuffer* image = nullptr;
    EXPECT_EQ(picture_decode_native(path.c_str(), c.format, c.max_pixels, c.output ? &image : nullptr, nullptr),
              c.error);
    EXPECT_EQ(error_get(), c.error);
    image_destroy(image);
    if (!c.file) continue;
    EXPECT_EQ(picture_decode_memory(c.bytes.data(), c.bytes.size(), c.format, c.max_pixels,
                                    c.output ? &image : nullptr, nullptr),
              c.error);
    image_destroy(image);
  }
}

// A tiny GIF: 2 x 1 pixels, indices 0 and 1 of a global table of two colours.
std::vector<uint8_t> fixture_gif() {
  return {'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0,  // screen, a table of 2 entries
          0x10, 0x20, 0x30, 0x40, 0x50, 0x60,                     // red, green, blue of each
          ',', 0, 0, 0, 0, 2, 0, 1, 0, 0,                         // the frame, no local table
          2, 2, 0x44, 0x0A, 0, ';'};                              // LZW: clear, 0, 1, end
}

// What a decode writes into the caller's palette: all 256 entries, the file's colours as 0x00BBGGRR
// where the decode delivers a palette and zeros behind them and everywhere else.
TEST(PictureDecode, ThePaletteOfEachKind) {
  TempDir dir;
  test::BmpFields pal4;
  pal4.width = 2, pal4.bits = 4, pal4.palette = test::palette_of(16), pal4.pixels = test::bmp_rows(4, {{1, 15}});
  Palette bmp16{};
  for (uint32_t i = 0; i < 16; ++i) {
    const uint32_t c = test::palette_colour(i);
    bmp16[i] = ((c & 0xFF) << 16) | (c & 0xFF00) | (c >> 16);
  }
  // A PNG with a palette, saved from an indexed image.
  Palette png{};
  for (uint32_t i = 0; i < 256; ++i) png[i] = i * 0x010203u & 0xFFFFFF;
  ASSERT_TRUE(save(Image::filled(3, 2, 7, PixelFormat::indexed8), dir.dir() / "pal.png", png));
  ASSERT_TRUE(save(Image::filled(3, 2, 0xFF102030u, PixelFormat::bgra8888), dir.dir() / "rgb.png"));
  ASSERT_TRUE(save(Image::filled(3, 2, 7, PixelFormat::indexed8), dir.dir() / "pal.bsv", png));
  Palette gif{};
  gif[0] = 0x302010, gif[1] = 0x605040;
  struct PaletteCase {
    const char* name;
    std::vector<uint8_t> bytes;
    PixelFormat format;
    Palette expected;
  };
  const PaletteCase cases[] = {
      {"4-bit BMP", test::bmp_bytes(pal4), PixelFormat::bgra8888, bmp16},
      {"4-bit BMP into indexed8", test::bmp_bytes(pal4), PixelFormat::indexed8, bmp16},
      {"24-bit BMP", fixture_rgb24(), PixelFormat::bgra8888, {}},
      {"palette PNG into indexed8", test::read_file(dir.path("pal.png")), PixelFormat::indexed8, png},
      {"palette PNG into bgra8888", test::read_file(dir.path("pal.png")), PixelFormat::bgra8888, png},
      {"RGB PNG", test::read_file(dir.path("rgb.png")), PixelFormat::bgra8888, {}},
      {"GIF into indexed8", fixture_gif(), PixelFormat::indexed8, gif},
      {"GIF into bgra8888", fixture_gif(), PixelFormat::bgra8888, {}},
      {"raw file of 1-byte pixels", test::read_file(dir.path("pal.bsv")), PixelFormat::indexed8, {}},
  };
  for (const PaletteCase& c : cases) {
    SCOPED_TRACE(c.name);
    ImageBuffer* image = nullptr;
    Palette palette;
    palette.fill(0xDEADBEEF);
    EXPECT_EQ(picture_decode_memory(c.bytes.data(), c.bytes.size(), c.format, 1 << 20, &image, palette.data()),
              ERROR_OK)
        << error_reason();
    EXPECT_EQ(palette, c.expected);
    image_destroy(image);
  }
}

TEST(PictureDecode, PicturesOverTheLimitAreRefusedBeforeAnythingIsAllocated) {
  test::BmpFields f;
  f.width = 20000, f.height = 13000, f.bits = 24;  // 1 GB of pixels, from a 54-byte file
  const auto huge = test::bmp_bytes(f);
  const Decoded refused = decode(as_bytes(huge), PixelFormat::bgra8888, {int64_t{20000} * 12999});
  EXPECT_EQ(refused.result.error(), ERROR_FILE_IO);
  EXPECT_EQ(refused.result.reason(), "20000 x 13000 pixels are more than the limit of 259980000");
  EXPECT_FALSE(refused.image);
  f.width = 1 << 17, f.height = 1 << 12;  // 2^29 pixels: over the default limit
  EXPECT_EQ(decode(as_bytes(test::bmp_bytes(f))).result.error(), ERROR_FILE_IO);

  const auto small = fixture_rgb24();
  EXPECT_FALSE(decode(as_bytes(small), PixelFormat::bgra8888, {27}));
  EXPECT_TRUE(decode(as_bytes(small), PixelFormat::bgra8888, {28}));
}

TEST(PictureDecode, RawFilesAndSavesRoundTripWithoutAScreen) {
  TempDir dir;
  ASSERT_EQ(screen_current(), nullptr);
  Image made = Image::create(9, 4, PixelFormat::rgb565);
  ASSERT_TRUE(made);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 9; ++x) {
      const uint16_t v = uint16_t(x * 0x0841 + y * 0x1000);
      std::memcpy(made.row(y).data() + 2 * x, &v, 2);
    }
  ASSERT_TRUE(save(made, dir.path("pic.bsv")));
  const Decoded same = decode(dir.path("pic.bsv"), PixelFormat::rgb565);
  ASSERT_TRUE(same) << same.result.message();
  EXPECT_TRUE(rows_of(same.image) == rows_of(made));

  // Another pixel size goes through the converters, as a 16-bit BMP of the rows would.
  ASSERT_TRUE(save(made, dir.path("pic.bmp")));
  const Decoded wide = decode(dir.path("pic.bsv"));
  const Decoded wide_bmp = decode(dir.path("pic.bmp"));
  ASSERT_TRUE(wide) << wide.result.message();
  ASSERT_TRUE(wide_bmp);
  EXPECT_TRUE(rows_of(wide.image) == rows_of(wide_bmp.image));
  const Decoded narrow = decode(dir.path("pic.bsv"), PixelFormat::indexed8);
  EXPECT_EQ(narrow.result.error(), ERROR_FILE_IO);
  EXPECT_EQ(narrow.result.reason(), "a raw image of 2-byte pixels cannot be brought into 1-byte pixels");

  // An indexed picture keeps its colours through a BMP save with its palette, and is refused
  // without one.
  const Decoded indexed = decode(as_bytes(fixture_pal8()), PixelFormat::indexed8);
  EXPECT_EQ(save(indexed.image, dir.path("no.bmp")).reason(), "a BMP of 1-byte pixels needs a palette");
  ASSERT_TRUE(save(indexed.image, dir.path("pal.bmp"), indexed.palette));
  const Decoded again = decode(dir.path("pal.bmp"), PixelFormat::indexed8);
  EXPECT_TRUE(rows_of(again.image) == rows_of(indexed.image));
  EXPECT_EQ(again.palette, indexed.palette);
  EXPECT_EQ(screen_current(), nullptr);
}

TEST(PictureDecode, ADecodeLeavesTheOpenScreenItsPaletteAndDrawingTargetAlone) {
  screen_presentation_set(PresentationKind::headless);
  ASSERT_EQ(screen_open(64, 48, 8, 1, 0, 0), ERROR_OK);
  Image selected(image_create(4, 4, 0, 8, INT32_MIN));  // image_create selects it
  const DrawTarget before = *draw_target_current();
  Palette device;
  std::memcpy(device.data(), screen_current()->device_palette, sizeof device);
  const Decoded d = decode(as_bytes(fixture_pal8()), PixelFormat::indexed8);
  ASSERT_TRUE(d);
  const Image created = Image::create(3, 3, PixelFormat::bgra8888);
  EXPECT_TRUE(std::equal(device.begin(), device.end(), screen_current()->device_palette));
  const DrawTarget* after = draw_target_current();
  EXPECT_EQ(after->last_target, before.last_target);
  EXPECT_EQ(after->target_bytes_per_pixel, before.target_bytes_per_pixel);
  EXPECT_TRUE(test::screen_lock_free());
  screen_close();
}

// Saves skip their syncs for a scope: the threads test is about the process, not the disk.
struct NoSyncs {
  NoSyncs() { picture_save_sync_set(false); }
  ~NoSyncs() { picture_save_sync_set(true); }
};

// Four threads decode every BMP suite file (good, questionable and bad), the fixtures and raw
// files of 1, 2 and 4-byte pixels, in each pixel format, from files and from memory, each in
// its own order, and save some of them as raw files and BMPs: every result (number, words,
// geometry, pixels, palette) and every saved byte is what the same call gives in one thread.
// Under ThreadSanitizer this also holds the library free of data races on these roads.
TEST(PictureDecode, ThreadsDecodeAndSaveDifferentKindsAtOnce) {
  TempDir dir;
  NoSyncs no_syncs;
  std::vector<std::string> paths;
  for (const auto& p : suite_files()) paths.push_back(p.string());
  const std::vector<uint8_t> fixtures[] = {fixture_pal8(), fixture_rle8(), fixture_rgb24()};
  for (size_t i = 0; i < std::size(fixtures); ++i) {
    paths.push_back(dir.path("fixture" + std::to_string(i) + ".bmp"));
    test::write_file(paths.back(), fixtures[i]);
  }
  for (PixelFormat format : kFormats) {
    paths.push_back(dir.path("raw" + std::to_string(int(format)) + ".bsv"));
    const Decoded d = decode(as_bytes(fixtures[0]), format);
    ASSERT_TRUE(save(d.image, paths.back()));
  }

  struct Case {
    std::string path;
    std::vector<uint8_t> bytes;
    PixelFormat format;
    Outcome outcome;
    Palette palette;
    std::vector<uint8_t> raw_save, bmp_save;  // a saved case's files as one thread writes them
  };
  std::vector<Case> cases;
  for (const std::string& path : paths) {
    const std::vector<uint8_t> bytes = test::read_file(path);
    for (PixelFormat format : kFormats) {
      const Decoded d = decode(path, format);
      Case c{path, bytes, format, outcome_of(d), d.palette, {}, {}};
      if (d && cases.size() % 5 == 0) {
        const std::string raw = dir.path("expected.bsv"), bmp = dir.path("expected.bmp");
        EXPECT_TRUE(save(d.image, raw, d.palette));
        EXPECT_TRUE(save(d.image, bmp, d.palette));
        c.raw_save = test::read_file(raw);
        c.bmp_save = test::read_file(bmp);
      }
      cases.push_back(std::move(c));
    }
  }
  if (test::shared_dir().empty()) {
    ASSERT_EQ(cases.size(), 18u);
  } else {
    ASSERT_GT(cases.size(), 250u);
  }

  constexpr int kThreads = 4;
  std::vector<std::vector<std::string>> wrong(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const size_t n = cases.size();
      for (size_t step = 0; step < n; ++step) {
        // Each thread walks the cases from its own start, every other one in reverse.
        const size_t at = (t % 2 ? n - 1 - step : step) + size_t(t) * n / kThreads;
        const Case& c = cases[at % n];
        const bool memory = (step + size_t(t)) % 2 == 0;
        const Decoded d = memory ? decode(as_bytes(c.bytes), c.format) : decode(c.path, c.format);
        const std::string what = c.path + (memory ? " from memory" : " from the file") + " as " +
                                 std::to_string(int(c.format)) + "-byte pixels";
        const Outcome o = outcome_of(d);
        if (o.error != c.outcome.error || o.reason != c.outcome.reason || o.width != c.outcome.width ||
            o.height != c.outcome.height || o.bytes != c.outcome.bytes || o.rows != c.outcome.rows ||
            d.palette != c.palette) {
          wrong[size_t(t)].push_back(what + ": " + std::to_string(o.error) + " '" + o.reason + "'");
        }
        if (c.raw_save.empty()) continue;
        const bool bmp = (step / 2 + size_t(t)) % 2 == 0;
        const std::string name = dir.path("thread" + std::to_string(t) + (bmp ? ".bmp" : ".bsv"));
        if (!save(d.image, name, d.palette) || test::read_file(name) != (bmp ? c.bmp_save : c.raw_save)) {
          wrong[size_t(t)].push_back(what + ": saved as " + (bmp ? "BMP" : "raw file") + " differently");
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(wrong[size_t(t)].empty()) << "thread " << t << ": " << wrong[size_t(t)][0];
}

}  // namespace
}  // namespace bp
