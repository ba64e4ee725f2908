// Rows already in the target's format (32-bit blue, green, red, alpha onto 4 bytes; 5-6-5 onto 2
// bytes) are read by the system straight into the target. Each file is held to a twin whose masks
// swap red and blue, so that its rows take the converting path over the same layout: a whole
// file must give the stored pixels, and a cut or failing file must end with the same number, the
// same words and the same rows written as its twin.
#include <algorithm>
#include <string>
#include <vector>

#include "bmp_load_test.h"
#include "platform/file.h"

namespace bp {
namespace {

using test::BmpFields;
using test::BmpLoadTest;

struct CopyCase {
  const char* name;
  uint16_t bits;
  uint32_t info_size;
  int32_t width, height;  // negative height: rows stored top-down
  int32_t buffer_width, buffer_height;
};

const CopyCase kCases[] = {
    {"bgra_v4_bottom_up", 32, 108, 5, 4, 8, 6},
    {"bgra_v5_top_down", 32, 124, 5, -4, 8, 6},
    {"bgra_56_clip_narrower", 32, 56, 7, 3, 4, 6},
    {"bgra_v4_clip_shorter_bottom_up", 32, 108, 3, 7, 4, 3},
    {"bgra_v5_clip_shorter_top_down", 32, 124, 3, -7, 4, 3},
    {"rgb565_odd_width_bottom_up", 16, 40, 3, 4, 4, 6},
    {"rgb565_v5_top_down", 16, 124, 4, -3, 4, 6},
    {"rgb565_clip_narrower_and_shorter", 16, 40, 9, 6, 5, 4},
    // Larger than the load's first view: the rows behind it are read by the system.
    {"bgra_v5_beyond_the_first_view_bottom_up", 32, 124, 64, 1100, 60, 1100},
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

uint32_t swap_red_blue(uint16_t bits, uint32_t v) {
  if (bits == 16) return ((v & 0x1F) << 11) | ((v >> 11) & 0x1F) | (v & 0x7E0);
  return ((v & 0xFF) << 16) | ((v >> 16) & 0xFF) | (v & 0xFF00FF00u);
}

uint32_t fill_of(uint16_t bits) { return bits == 16 ? 0xF81Fu : 0xFFFF00FFu; }

// The stored pixel at x, y (top row first): neither it nor its twin reads as the fill.
uint32_t stored(uint16_t bits, int32_t x, int32_t y) {
  uint32_t v = (uint32_t(x) * 0x9E3779B1u) ^ (uint32_t(y) * 0x85EBCA77u) ^ 0x12345678u;
  if (bits == 16) v &= 0xFFFF;
  while (v == fill_of(bits) || swap_red_blue(bits, v) == fill_of(bits)) ++v;
  return v;
}

std::vector<uint8_t> file_of(const CopyCase& c, bool twin) {
  BmpFields f;
  f.bits = c.bits;
  f.info_size = c.info_size;
  f.compression = 3;
  f.width = c.width;
  f.height = c.height;
  f.masks = c.bits == 16 ? std::vector<uint32_t>{0xF800, 0x7E0, 0x1F, 0}
                         : std::vector<uint32_t>{0xFF0000, 0xFF00, 0xFF, 0xFF000000};
  if (twin) std::swap(f.masks[0], f.masks[2]);
  std::vector<std::vector<uint32_t>> rows(size_t(std::abs(c.height)), std::vector<uint32_t>(size_t(c.width)));
  for (size_t y = 0; y < rows.size(); ++y) {
    for (size_t x = 0; x < rows[y].size(); ++x) rows[y][x] = stored(c.bits, int32_t(x), int32_t(y));
  }
  f.pixels = test::bmp_rows(c.bits, rows, c.height < 0);
  return test::bmp_bytes(f);
}

// What a load left: its number, its words and which rows of the buffer it wrote.
struct Outcome {
  int32_t result;
  std::string words;
  std::vector<bool> written;
  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
  *os << o.result << " \"" << o.words << "\" rows ";
  for (bool w : o.written) *os << (w ? '1' : '0');
}

class CopyRows : public BmpLoadTest, public ::testing::WithParamInterface<CopyCase> {
 protected:
  // Loads the file at `path` (with `budget` bytes of reads, -1: all); every pixel of a written
  // row must be the stored one (or its twin's), everything else the fill.
  Outcome load_at(const std::string& path, bool twin, int64_t budget = -1) {
    const CopyCase& c = GetParam();
    const int32_t depth = c.bits == 16 ? 16 : 32;
    ImageBuffer* image = image_create(c.buffer_width, c.buffer_height, depth == 16 ? 0xFF00FF : 0xFFFF00FF, depth, 0);
    EXPECT_NE(image, nullptr);
    file_faults_set(FileFaults{.read_budget = budget});
    Outcome o{picture_load(test::temp_string(path), image, nullptr, 1), error_reason(), {}};
    file_faults_clear();
    const uint32_t pitch = image_read_u32(image, 16);
    for (int32_t y = 0; y < c.buffer_height; ++y) {
      const bool written = test::pixel_at(image, 0, y) != fill_of(c.bits);
      o.written.push_back(written);
      const uint8_t* row = static_cast<const uint8_t*>(static_cast<const void*>(image)) + 32 + size_t(y) * pitch;
      const std::vector<uint8_t>& want = written ? wanted(twin, y) : fill_row();
      EXPECT_TRUE(std::equal(want.begin(), want.end(), row)) << "row " << y << " written " << written;
    }
    image_destroy(image);
    return o;
  }
  // A written row of the buffer as its bytes: the stored pixels (or the twin's) up to the clip's
  // width, the fill behind them.
  const std::vector<uint8_t>& wanted(bool twin, int32_t y) {
    const CopyCase& c = GetParam();
    std::vector<std::vector<uint8_t>>& rows = wanted_[twin];
    if (rows.empty()) {
      for (int32_t r = 0; r < c.buffer_height; ++r) {
        std::vector<uint8_t> row;
        for (int32_t x = 0; x < c.buffer_width; ++x) {
          const bool inside = r < std::abs(c.height) && x < c.width;
          const uint32_t v = stored(c.bits, x, r);
          push_pixel(row, inside ? (twin ? swap_red_blue(c.bits, v) : v) : fill_of(c.bits));
        }
        rows.push_back(row);
      }
    }
    return rows[size_t(y)];
  }
  const std::vector<uint8_t>& fill_row() {
    if (fill_.empty()) {
      for (int32_t x = 0; x < GetParam().buffer_width; ++x) push_pixel(fill_, fill_of(GetParam().bits));
    }
    return fill_;
  }
  void push_pixel(std::vector<uint8_t>& row, uint32_t v) {
    for (int b = 0; b < GetParam().bits / 8; ++b) row.push_back(uint8_t(v >> (8 * b)));
  }
  std::string write(const std::vector<uint8_t>& bytes, bool twin) {
    std::string path = dir().path(twin ? "twin.bmp" : "picture.bmp");
    test::write_file(path, bytes);
    return path;
  }

 private:
  std::vector<std::vector<uint8_t>> wanted_[2];
  std::vector<uint8_t> fill_;
};

TEST_P(CopyRows, GiveTheStoredPixelsAndEndAsTheConvertingPathWhenCutOrFailing) {
  const std::vector<uint8_t> direct = file_of(GetParam(), false), twin = file_of(GetParam(), true);
  ASSERT_EQ(direct.size(), twin.size());
  const Outcome whole = load_at(write(direct, false), false);
  EXPECT_EQ(whole.result, ERROR_OK);
  EXPECT_EQ(whole, load_at(write(twin, true), true));

  // Every length and budget of a small file; of a large one, enough to end in every stretch of it.
  const size_t step = direct.size() > 4096 ? direct.size() / 64 : 1;
  std::vector<size_t> lengths;
  for (size_t length = 54; length < direct.size() - 1; length += step) lengths.push_back(length);
  lengths.push_back(direct.size() - 1);
  const std::string height = std::to_string(std::abs(GetParam().height));
  for (size_t length : lengths) {
    const Outcome cut = load_at(write({direct.begin(), direct.begin() + long(length)}, false), false);
    ASSERT_EQ(cut, load_at(write({twin.begin(), twin.begin() + long(length)}, true), true)) << length;
    if (length == direct.size() - 1) {
      EXPECT_EQ(cut.words, "truncated: " + std::to_string(std::abs(GetParam().height) - 1) + " of " + height +
                               " rows present");
    }
  }
  const std::string direct_path = write(direct, false), twin_path = write(twin, true);
  bool failed_part_way = false;
  const auto whole_rows = std::count(whole.written.begin(), whole.written.end(), true);
  for (int64_t budget = 0; budget <= int64_t(direct.size()); budget += int64_t(step)) {
    const Outcome failed = load_at(direct_path, false, budget);
    ASSERT_EQ(failed, load_at(twin_path, true, budget)) << budget;
    const auto rows_written = std::count(failed.written.begin(), failed.written.end(), true);
    failed_part_way |= failed.result == ERROR_FILE_IO && rows_written > 0 && rows_written < whole_rows;
  }
  EXPECT_TRUE(failed_part_way) << "a budget ends the load between rows";
}

INSTANTIATE_TEST_SUITE_P(Table, CopyRows, ::testing::ValuesIn(kCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace bp
