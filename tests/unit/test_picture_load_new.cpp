// A buffer made and loaded in one step (picture_load_new) holds byte for byte what image_create
// and picture_load give, even where its memory held a larger buffer's pixels just before: the
// area the picture does not reach, the row slack, skipped run-length pixels, rows a short file
// lacks. bp::decode fills the same way.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/runtime_error.h"
#include "bmp_fixture.h"
#include "image/bmp_rle.h"
#include "image/image_buffer.h"
#include "image/picture_load.h"
#include "test_support.h"

namespace bp {
namespace {

using test::BmpFields;
using test::ScreenTest;
using test::TempDir;

// A picture of `bits` (8: a 256-colour palette, 24 or 32) whose pixels change from one to the next.
BmpFields plain_picture(int32_t width, int32_t height, uint16_t bits) {
  BmpFields f;
  f.width = width;
  f.height = height;
  f.bits = bits;
  std::vector<std::vector<uint32_t>> rows(static_cast<size_t>(height), std::vector<uint32_t>(static_cast<size_t>(width)));
  for (size_t y = 0; y < rows.size(); ++y) {
    for (size_t x = 0; x < rows[y].size(); ++x) rows[y][x] = static_cast<uint32_t>(x * 37 + y * 101 + (x ^ y) * 7919);
  }
  if (bits == 8) {
    for (uint32_t i = 0; i < 256; ++i) f.palette.push_back(i * 0x010203u);
    for (auto& row : rows) {
      for (auto& v : row) v &= 0xFF;
    }
  }
  f.pixels = test::bmp_rows(bits, rows);
  return f;
}

// 8-bit run-length data whose delta and early line ends leave most pixels unset.
BmpFields sparse_rle_picture(int32_t width, int32_t height) {
  BmpFields f;
  f.width = width;
  f.height = height;
  f.bits = 8;
  f.compression = BMP_BI_RLE8;
  for (uint32_t i = 0; i < 256; ++i) f.palette.push_back(i * 0x030201u);
  f.pixels = {5, 9, 0, 2, 20, 3, 7, 4, 0, 0, 3, 200, 0, 1};
  return f;
}

struct LoadNewCase {
  const char* name;
  BmpFields picture;
  size_t cut = 0;          // bytes taken off the file's end
  int32_t width, height;   // the buffer's
  int32_t depth;           // 0: the screen's
};

void PrintTo(const LoadNewCase& c, std::ostream* os) { *os << c.name; }

// Buffers of 64 KiB and more, whose memory the cache hands on, and smaller ones from the heap.
const LoadNewCase kCases[] = {
    {"smaller_than_the_buffer", plain_picture(150, 90, 24), 0, 300, 200, 0},
    {"larger_than_the_buffer", plain_picture(320, 210, 24), 0, 300, 200, 0},
    {"odd_width_into_2_bytes_leaves_row_slack", plain_picture(301, 199, 24), 0, 301, 199, 16},
    {"indexed_into_1_byte", plain_picture(150, 150, 8), 0, 333, 201, 8},
    {"top_down_32_bits", [] { auto f = plain_picture(200, 100, 32); f.height = -100; return f; }(), 0, 300, 200, 0},
    {"run_length_skips_pixels", sparse_rle_picture(300, 200), 0, 300, 200, 0},
    {"short_file", plain_picture(300, 200, 24), 7000, 300, 200, 0},
    {"mapped_memory_smaller", plain_picture(640, 480, 24), 0, 700, 500, 0},
    {"small_heap_buffer", plain_picture(9, 5, 24), 0, 11, 6, 0},
};

class PictureLoadNew : public ScreenTest, public ::testing::WithParamInterface<LoadNewCase> {};

// A buffer of about twice the size, filled with a colour no load gives, freed just before.
void leave_stale_pixels(int32_t width, int32_t height, int32_t depth) {
  ImageBuffer* stale = image_create(width * 4 / 3 + 1, height * 4 / 3 + 1, 0xA5A5A5A5u, depth, 0);
  ASSERT_NE(stale, nullptr);
  image_destroy(stale);
}

TEST_P(PictureLoadNew, GivesWhatCreateAndLoadGiveOverAnEarlierBuffersPixels) {
  const LoadNewCase& c = GetParam();
  TempDir dir;
  std::string path = test::write_bmp(dir.path("in.bmp"), c.picture);
  if (c.cut) {
    auto bytes = test::read_file(path);
    bytes.resize(bytes.size() - c.cut);
    test::write_file(path, bytes);
  }
  ImageBuffer* want = image_create(c.width, c.height, 0, c.depth, -1);
  ASSERT_NE(want, nullptr);
  const int32_t want_error = picture_load_any_kind_native(path.c_str(), want, nullptr);

  for (const char* name : {path.c_str(), "missing.bmp"}) {
    leave_stale_pixels(c.width, c.height, c.depth);
    int32_t error = -1;
    ImageBuffer* got = picture_load_new(name, c.width, c.height, c.depth, &error);
    ASSERT_NE(got, nullptr);
    if (name == path.c_str()) {
      EXPECT_EQ(error, want_error);
      ASSERT_EQ(test::whole_size(got), test::whole_size(want));
      EXPECT_EQ(std::memcmp(got, want, static_cast<size_t>(test::whole_size(want))), 0);
    } else {
      // Nothing loaded: the whole buffer is the default colour, as a new one is.
      EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
      ImageBuffer* fresh = image_create(c.width, c.height, 0, c.depth, -1);
      EXPECT_EQ(std::memcmp(got, fresh, static_cast<size_t>(test::whole_size(fresh))), 0);
      image_destroy(fresh);
    }
    image_destroy(got);
  }
  image_destroy(want);
}

INSTANTIATE_TEST_SUITE_P(Cases, PictureLoadNew, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LoadNewCase>& c) { return std::string(c.param.name); });

TEST_F(ScreenTest, PictureLoadNewRefusesWhatImageCreateRefuses) {
  int32_t error = ERROR_OK;
  EXPECT_EQ(picture_load_new("missing.bmp", 0, 10, 0, &error), nullptr);
  EXPECT_EQ(picture_load_new("missing.bmp", 10, 10, 24, &error), nullptr);
  EXPECT_NE(error, ERROR_OK);
}

// bp::decode of the same pictures after a larger freed buffer: its image is what picture_load
// gives into a fresh buffer of the picture's size.
TEST_F(ScreenTest, DecodeFillsWhatThePictureDoesNotReachOverAnEarlierBuffersPixels) {
  TempDir dir;
  for (const LoadNewCase& c : kCases) {
    if (c.depth != 0) continue;
    SCOPED_TRACE(c.name);
    std::string path = test::write_bmp(dir.path("in.bmp"), c.picture);
    if (c.cut) {
      auto bytes = test::read_file(path);
      bytes.resize(bytes.size() - c.cut);
      test::write_file(path, bytes);
    }
    const int32_t height = c.picture.height < 0 ? -c.picture.height : c.picture.height;
    ImageBuffer* want = image_create(c.picture.width, height, 0, 0, -1);
    ASSERT_NE(want, nullptr);
    const int32_t want_error = picture_load_any_kind_native(path.c_str(), want, nullptr);
    leave_stale_pixels(c.picture.width, height, 0);
    ImageBuffer* got = nullptr;
    EXPECT_EQ(picture_decode_native(path.c_str(), PixelFormat::bgra8888, INT64_MAX, &got, nullptr), want_error);
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(test::whole_size(got), test::whole_size(want));
    EXPECT_EQ(std::memcmp(got, want, static_cast<size_t>(test::whole_size(want))), 0);
    image_destroy(got);
    image_destroy(want);
  }
}

}  // namespace
}  // namespace bp
