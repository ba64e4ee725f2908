// The BMP reader against an independent decoder (stb_image): every good file of the BMP suite
// and the sample picture the program ships with.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <stb/stb_image.h>

#include "bmp_load_test.h"
#include "screen/graphics_screen.h"

namespace bp {
namespace {

using test::BmpLoadTest;
using test::pixel_at;

struct Decoded {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

Decoded stb_decode(const std::string& path) {
  Decoded d;
  int channels = 0;
  stbi_uc* pixels = stbi_load(path.c_str(), &d.width, &d.height, &channels, 4);
  if (pixels) d.rgba.assign(pixels, pixels + static_cast<size_t>(d.width) * static_cast<size_t>(d.height) * 4);
  stbi_image_free(pixels);
  return d;
}

int channel_distance(uint32_t argb, const uint8_t* rgba) {
  int worst = 0;
  for (int c = 0; c < 3; ++c) {
    int ours = static_cast<int>((argb >> (16 - 8 * c)) & 0xFF);
    worst = std::max(worst, std::abs(ours - rgba[c]));
  }
  return worst;
}

std::string suite_dir() {
  std::string shared = test::shared_dir();
  return shared.empty() ? shared : shared + "/testdata/bmpsuite";
}

// Good files that stb_image does not decode (it has no run-length decoder and refuses a
// palette in front of 16- and 24-bit pixels), each with the file of the same picture that it
// must equal.
const std::pair<const char*, const char*> kTwins[] = {
    {"pal4rle.bmp", "pal4.bmp"},
    {"pal8rle.bmp", "pal8.bmp"},
    {"rgb16-565pal.bmp", "rgb16-565.bmp"},
    {"rgb24pal.bmp", "rgb24.bmp"},
};

std::vector<std::string> good_files() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(suite_dir() + "/g")) {
    std::string name = entry.path().filename().string();
    bool twin = std::any_of(std::begin(kTwins), std::end(kTwins), [&](const auto& t) { return name == t.first; });
    if (!twin) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(BmpLoadTest, EveryGoodSuiteFileAgreesWithAnIndependentDecoder) {
  if (suite_dir().empty()) GTEST_SKIP() << "the BMP suite (../shared/testdata/bmpsuite) is not there";
  ASSERT_GE(good_files().size(), 20u);
  for (const std::string& name : good_files()) {
    std::string path = suite_dir() + "/g/" + name;
    Decoded reference = stb_decode(path);
    ASSERT_FALSE(reference.rgba.empty()) << name;
    std::vector<uint8_t> bytes = test::read_file(path);
    // Alpha as the loader sets it: 32-bit files give their alpha channel (the fourth byte of
    // BI_RGB pixels, none without an alpha mask: here both are 0); all others are opaque.
    uint32_t alpha = image_read_u16(bytes.data(), 28) == 32 && image_read_u32(bytes.data(), 14) != 12 ? 0 : 0xFF;
    ImageBuffer* image = buffer(160, 80);
    ASSERT_EQ(load_bytes(bytes, image), ERROR_OK) << name;
    int worst = 0;
    for (int y = 0; y < 80; ++y) {
      for (int x = 0; x < 160; ++x) {
        uint32_t ours = pixel_at(image, x, y);
        if (x >= reference.width || y >= reference.height) {
          ASSERT_EQ(ours, 0xFFFF00FFu) << name << " outside the picture at " << x << "," << y;
          continue;
        }
        const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(reference.width) + static_cast<size_t>(x)) * 4;
        const uint8_t* theirs = &reference.rgba[at];
        worst = std::max(worst, channel_distance(ours, theirs));
        ASSERT_EQ(ours >> 24, alpha) << name << " alpha at " << x << "," << y;
      }
    }
    EXPECT_LE(worst, 1) << name;
  }
}

// Two suite files (paths below the suite folder) that must give the same buffer.
class SuiteTwins : public BmpLoadTest {
 protected:
  void expect_same_picture(const std::string& name, const std::string& twin) {
    ImageBuffer* decoded = buffer(128, 64);
    ImageBuffer* reference = buffer(128, 64);
    ASSERT_EQ(load_bytes(test::read_file(suite_dir() + "/" + name), decoded), ERROR_OK) << name;
    ASSERT_EQ(load_bytes(test::read_file(suite_dir() + "/" + twin), reference), ERROR_OK) << twin;
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 128; ++x) {
        ASSERT_EQ(pixel_at(decoded, x, y), pixel_at(reference, x, y)) << name << " at " << x << "," << y;
      }
    }
  }
};

TEST_F(SuiteTwins, RunLengthAndPaletteCarryingFilesEqualTheirTwins) {
  if (suite_dir().empty()) GTEST_SKIP() << "the BMP suite (../shared/testdata/bmpsuite) is not there";
  for (const auto& [name, twin] : kTwins) expect_same_picture(std::string("g/") + name, std::string("g/") + twin);
}

// Bit-field files whose 52- or 56-byte header holds the masks show the same picture as the plain
// 32-bit file: the masks come from inside the header, not from the pixel data behind it.
TEST_F(SuiteTwins, MasksInsideShortVersionedHeadersGiveThePlainFilesColours) {
  if (suite_dir().empty()) GTEST_SKIP() << "the BMP suite (../shared/testdata/bmpsuite) is not there";
  expect_same_picture("q/rgb32h52.bmp", "g/rgb32.bmp");
  expect_same_picture("q/rgba32h56.bmp", "q/rgba32-1.bmp");
}

TEST_F(BmpLoadTest, SamplePictureLandsTopLeftOfTheProgramsBufferWithMagentaElsewhere) {
  std::string path = std::string(BP_SOURCE_DIR) + "/app/beispiel.bmp";
  Decoded reference = stb_decode(path);
  ASSERT_EQ(reference.width, 640);
  ASSERT_EQ(reference.height, 480);
  ImageBuffer* image = image_create(800, 600, 0, 0, static_cast<int32_t>(0x80000000u));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(picture_load(test::temp_string(path), image, nullptr, 1), ERROR_OK);

  int32_t width, height, bytes, pitch, size;
  uint8_t* pixels;
  image_info(image, &width, &height, &bytes, &pitch, &pixels, &size);
  EXPECT_EQ(width, 800);
  EXPECT_EQ(height, 600);
  EXPECT_EQ(bytes, 4);
  EXPECT_EQ(pitch, 3200);
  EXPECT_EQ(size, 1920032);
  for (int y = 0; y < 600; ++y) {
    for (int x = 0; x < 800; ++x) {
      uint32_t want = 0xFFFF00FF;
      if (x < 640 && y < 480) {
        const uint8_t* p = &reference.rgba[(static_cast<size_t>(y) * 640 + static_cast<size_t>(x)) * 4];
        want = 0xFF000000u | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
      }
      ASSERT_EQ(pixel_at(image, x, y), want) << x << "," << y;
    }
  }
  image_destroy(image);
}

}  // namespace
}  // namespace bp
