// The kinds every door reads and writes: one writer table behind bp::save, Image::save and
// picture_save_image, the runtime's picture_save kept to its own kinds, pictures without alpha
// read opaque outside picture_load, and raw headers held to their file before any buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "bildpuffer/bildpuffer.hpp"
#include "bmp_fixture.h"
#include "test_support.h"

namespace bp {
namespace {

using test::TempDir;

const char kWritten[] = "the kinds written are BMP (.bmp), PNG (.png) and raw image files (.bsv)";

struct Door {
  const char* name;
  std::function<Result(const Image&, const std::string&)> save;
};

const Door kDoors[] = {
    {"bp::save", [](const Image& image, const std::string& path) { return save(image, path); }},
    {"Image::save", [](const Image& image, const std::string& path) { return image.save(path); }},
    {"picture_save_image",
     [](const Image& image, const std::string& path) {
       return Result::recorded(picture_save_image(path.c_str(), image.get(), nullptr));
     }},
};

TEST(PictureKinds, EveryDoorRefusesAnExtensionNoWriterHasAndTouchesNoFile) {
  TempDir dir;
  const Image image = Image::create(4, 3, PixelFormat::bgra8888);
  ASSERT_TRUE(image);
  for (const Door& door : kDoors) {
    for (const char* extension : {"jpg", "tif", "webp", "xyz", "JPG"}) {
      SCOPED_TRACE(std::string(door.name) + " ." + extension);
      const std::string path = dir.path(std::string("out.") + extension);
      const Result result = door.save(image, path);
      EXPECT_EQ(result.error(), ERROR_ILLEGAL_FUNCTION_CALL);
      EXPECT_EQ(result.reason(), std::string("cannot write a .") + extension + " file: " + kWritten);
      EXPECT_FALSE(std::filesystem::exists(path));
    }
    // The kinds written, by extension in any case, and raw for a name without one.
    const struct {
      const char* name;
      uint8_t first;
    } kWrites[] = {{"a.bmp", 'B'}, {"a.PNG", 0x89}, {"a.bsv", 0xFE}, {"plain", 0xFE}, {"dir.png/plain", 0xFE}};
    std::filesystem::create_directory(dir.path("dir.png"));
    for (const auto& w : kWrites) {
      SCOPED_TRACE(std::string(door.name) + " " + w.name);
      ASSERT_TRUE(door.save(image, dir.path(w.name)).ok());
      const auto bytes = test::read_file(dir.path(w.name));
      ASSERT_FALSE(bytes.empty());
      EXPECT_EQ(bytes[0], w.first);
    }
  }
}

// Programs written against the runtime rely on picture_save's own choice: ".bmp" or raw.
TEST(PictureKinds, RuntimeSaveKeepsWritingRawForEveryOtherName) {
  TempDir dir;
  const Image image = Image::create(4, 3, PixelFormat::bgra8888);
  for (const char* name : {"out.png", "out.jpg", "out.xyz"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.path(name);
    EXPECT_EQ(picture_save_native(path.c_str(), image.get(), uint32_t(image.geometry().size), nullptr), ERROR_OK);
    EXPECT_EQ(test::read_file(path).at(0), 0xFE);
  }
}

// 3 x 2 pixels of 32 bits whose fourth bytes are `fourth`; bit fields with an alpha mask where
// `alpha_mask` is set.
std::vector<uint8_t> bmp32(uint8_t fourth, bool alpha_mask) {
  test::BmpFields f;
  f.width = 3, f.height = 2, f.bits = 32;
  if (alpha_mask) {
    f.info_size = 108, f.compression = 3;
    f.masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
  }
  const uint32_t pixel = uint32_t{fourth} << 24 | 0x102030;
  f.pixels = test::bmp_rows(32, {{pixel, pixel, pixel}, {pixel, pixel, pixel}});
  return test::bmp_bytes(f);
}

std::vector<uint8_t> alphas(const Image& image) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < image.geometry().height; ++y) {
    const auto row = image.row(y);
    for (size_t x = 3; x < row.size(); x += 4) out.push_back(row[x]);
  }
  return out;
}

class PictureKindsScreen : public test::ScreenTest {};

TEST_F(PictureKindsScreen, PicturesWithoutAlphaAreOpaqueExceptThroughPictureLoad) {
  TempDir dir;
  const struct {
    const char* name;
    uint8_t fourth;
    bool alpha_mask;
    uint8_t want;       // through every door but picture_load
    uint8_t runtime;    // through picture_load into a buffer
  } kCases[] = {
      {"BI_RGB, fourth bytes 0", 0, false, 0xFF, 0},
      {"BI_RGB, fourth bytes 0x40", 0x40, false, 0xFF, 0x40},
      {"alpha mask, alpha 0x40", 0x40, true, 0x40, 0x40},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.path("in.bmp");
    test::write_file(path, bmp32(c.fourth, c.alpha_mask));
    const std::vector<uint8_t> want(6, c.want), runtime(6, c.runtime);

    const Decoded decoded = decode(path);
    ASSERT_TRUE(decoded) << decoded.result.message();
    EXPECT_EQ(alphas(decoded.image), want) << "decode";

    Image loaded = Image::create(3, 2, PixelFormat::bgra8888);
    ASSERT_TRUE(loaded.load(path).ok());
    EXPECT_EQ(alphas(loaded), want) << "Image::load";

    Image stored = Image::create(3, 2, PixelFormat::bgra8888);
    ASSERT_EQ(picture_load_native(path.c_str(), stored.get(), nullptr, 1), ERROR_OK);
    EXPECT_EQ(alphas(stored), runtime) << "picture_load";

    // The PNG made of the decode is as opaque as the decode, and reads back so.
    ASSERT_TRUE(save(decoded.image, dir.path("out.png")).ok());
    const Decoded again = decode(dir.path("out.png"));
    ASSERT_TRUE(again);
    EXPECT_EQ(alphas(again.image), want) << "PNG";
  }
}

TEST_F(PictureKindsScreen, ImageLoadReadsEveryKindDecodeReads) {
  TempDir dir;
  Image source = Image::create(5, 4, PixelFormat::bgra8888);
  for (int32_t y = 0; y < 4; ++y) {
    auto row = source.row(y);
    for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i % 4 == 3 ? 0xFF : 17 * size_t(y) + i);
  }
  for (const char* name : {"pic.png", "pic.bmp", "pic.bsv"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(save(source, dir.path(name)).ok());
    Image image = Image::create(5, 4, PixelFormat::bgra8888);
    const Result loaded = image.load(dir.path(name));
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    for (int32_t y = 0; y < 4; ++y) {
      EXPECT_TRUE(std::equal(image.row(y).begin(), image.row(y).end(), source.row(y).begin())) << "row " << y;
    }
  }
}

// 48 bytes whose stored header claims 65536 x 65536 pixels of 4 bytes: refused from the header
// by every door that sizes a buffer by it, in the same words.
TEST(PictureKinds, RawHeaderClaimingMoreThanItsFileIsRefusedAlikeEverywhere) {
  TempDir dir;
  std::vector<uint8_t> bytes = {0xFE, 43, 0, 0, 0};
  for (uint32_t v : {7u, 4u, 65536u, 65536u, 262144u}) {
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
  }
  bytes.resize(48);
  const std::string path = dir.path("huge.bsv");
  test::write_file(path, bytes);
  const char kWords[] = "raw image header of 65536 x 65536 pixels describes more than its 43 bytes";

  PictureInfo info;
  EXPECT_EQ(picture_info_native(path.c_str(), &info), ERROR_FILE_IO);
  EXPECT_STREQ(error_reason(), kWords);
  const Decoded from_file = decode(path, PixelFormat::bgra8888, {INT64_MAX, false, INT64_MAX});
  EXPECT_EQ(from_file.result.error(), ERROR_FILE_IO);
  EXPECT_EQ(from_file.result.reason(), kWords);
  EXPECT_FALSE(from_file.image);
  const Decoded from_memory = decode(std::as_bytes(std::span(bytes)), PixelFormat::bgra8888,
                                     {INT64_MAX, false, INT64_MAX});
  EXPECT_EQ(from_memory.result.reason(), kWords);
}

}  // namespace
}  // namespace bp
