// Pictures whose headers claim huge sizes, in sparse files that really hold that many bytes: the
// load reads only the clip's rows, yet ends as reading every row would (a file too short for
// its rows fails once the rows it holds are written), and needs no memory the size of a row.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bmp_load_test.h"
#include "screen/graphics_screen.h"

namespace bp {
namespace {

using test::BmpFields;
using test::BmpLoadTest;
using test::palette_colour;
using test::palette_of;
using test::pixel_at;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kFill = 0xFFFF00FF;

// The bytes at the start of a file that is `length` bytes long; the rest is a hole (zeros),
// but for `tail` written at `tail_at`.
void write_sparse(const std::string& path, const Bytes& start, int64_t length, const Bytes& tail = {},
                  int64_t tail_at = 0) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, start.data(), start.size()), static_cast<ssize_t>(start.size()));
  ASSERT_EQ(ftruncate(fd, length), 0);
  if (!tail.empty()) {
    ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), tail_at), static_cast<ssize_t>(tail.size()));
  }
  close(fd);
}

BmpFields claimed(int32_t width, int32_t height, uint16_t bits, uint32_t compression = 0) {
  BmpFields f;
  f.width = width;
  f.height = height;
  f.bits = bits;
  f.compression = compression;
  if (bits <= 8) f.palette = palette_of(1u << bits);
  return f;
}

int64_t stored_row(int64_t width, uint16_t bits) { return (width * bits + 31) / 32 * 4; }

struct SparseCase {
  const char* name;
  BmpFields fields;
  int64_t missing;  // bytes the file lacks of what its rows take
  int32_t result;
  const char* words;
  // What lands in the 800 x 600 buffer: rows [row_from, row_to) of `columns` pixels of a colour.
  int32_t row_from, row_to, columns;
  uint32_t colour;
  Bytes tail = {};  // written at the end of the file
};

const uint32_t kIndexZero = 0xFF000000u | palette_colour(0);

std::vector<SparseCase> sparse_cases() {
  const char* kRunLength = "damaged run-length data: it ends before its end-of-bitmap code";
  return {
      {"24-bit 715827881 x 2", claimed(715827881, 2, 24), 0, ERROR_OK, "", 0, 2, 800, 0xFF000000u},
      {"24-bit 1 x 1073741823", claimed(1, 1073741823, 24), 0, ERROR_OK, "", 0, 600, 1, 0xFF000000u},
      {"24-bit 1 x 1073741823 top-down", claimed(1, -1073741823, 24), 0, ERROR_OK, "", 0, 600, 1, 0xFF000000u},
      {"8-bit 2147483640 x 2", claimed(2147483640, 2, 8), 0, ERROR_OK, "", 0, 2, 800, kIndexZero},
      {"1-bit 2147483640 x 2", claimed(2147483640, 2, 1), 0, ERROR_OK, "", 0, 2, 800, kIndexZero},
      {"4-bit 4 x 1073741823", claimed(4, 1073741823, 4), 0, ERROR_OK, "", 0, 600, 4, kIndexZero},
      {"32-bit 536870911 x 2: alpha from the file", claimed(536870911, 2, 32), 0, ERROR_OK, "", 0, 2, 800, 0},
      // Bottom-up: the first stored row is the picture's bottom one.
      {"24-bit 715827881 x 2, second row cut short", claimed(715827881, 2, 24), 1073741822, ERROR_FILE_IO,
       "truncated: 1 of 2 rows present", 1, 2, 800, 0xFF000000u},
      {"24-bit 1 x 1073741823, last row cut short", claimed(1, 1073741823, 24), 2, ERROR_FILE_IO,
       "truncated: 1073741822 of 1073741823 rows present", 1, 600, 1, 0xFF000000u},
      {"1-bit 2147483640 x 2, only the pad of the last row missing", claimed(2147483640, 2, 1), 1, ERROR_OK, "", 0,
       2, 800, kIndexZero},
      // 4 GiB of zeros are end-of-line codes all the way, and no end-of-bitmap code.
      {"RLE8 65535 x 65535 of zeros", claimed(65535, 65535, 8, 1), 0, ERROR_FILE_IO, kRunLength, 0, 0, 0, 0},
      // End-of-line codes up to the top line, then a run of two pixels and the end of the bitmap.
      {"RLE8 65535 x 65535, a run on the top line", claimed(65535, 65535, 8, 1), 0, ERROR_OK, "", 0, 1, 2,
       0xFF000000u | palette_colour(7), {2, 7, 0, 1}},
  };
}

void PrintTo(const SparseCase& c, std::ostream* os) { *os << c.name; }

class SparseCases : public BmpLoadTest, public ::testing::WithParamInterface<SparseCase> {};

TEST_P(SparseCases, LoadTheClipAndEndAsReadingEveryRowWould) {
  const SparseCase& c = GetParam();
  const Bytes header = test::bmp_bytes(c.fields);
  int64_t length;
  if (c.fields.compression != 0) {
    length = c.tail.empty() ? int64_t{1} << 32 : int64_t(header.size()) + 2 * (c.fields.height - 1) + 4;
  } else {
    int64_t height = c.fields.height < 0 ? -int64_t{c.fields.height} : c.fields.height;
    length = int64_t(header.size()) + stored_row(c.fields.width, c.fields.bits) * height - c.missing;
  }
  const std::string path = dir().path("sparse.bmp");
  write_sparse(path, header, length, c.tail, length - int64_t(c.tail.size()));

  ImageBuffer* image = buffer(800, 600);
  EXPECT_EQ(picture_load(test::temp_string(path), image, nullptr, 1), c.result);
  EXPECT_STREQ(error_reason(), c.words);
  int64_t wrong = 0;
  for (int32_t y = 0; y < 600; ++y) {
    for (int32_t x = 0; x < 800; ++x) {
      bool inside = y >= c.row_from && y < c.row_to && x < c.columns;
      wrong += pixel_at(image, x, y) != (inside ? c.colour : kFill);
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_TRUE(test::screen_lock_free());
}

INSTANTIATE_TEST_SUITE_P(Table, SparseCases, ::testing::ValuesIn(sparse_cases()),
                         [](const auto& param_info) { return "case" + std::to_string(param_info.index); });

TEST_F(BmpLoadTest, RawFileClaimingFourGibibytesIsRefusedUnread) {
  const std::string path = dir().path("sparse.bsv");
  write_sparse(path, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF}, 5 + int64_t{0xFFFFFFFF});
  ImageBuffer* image = buffer(800, 600);
  Bytes before(static_cast<uint8_t*>(image), static_cast<uint8_t*>(image) + 1920032);
  EXPECT_EQ(picture_load(test::temp_string(path), image, nullptr, 1), ERROR_FILE_IO);
  EXPECT_STREQ(error_reason(), "raw payload of 4294967295 bytes is larger than the buffer (1920032)");
  EXPECT_EQ(Bytes(static_cast<uint8_t*>(image), static_cast<uint8_t*>(image) + 1920032), before);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // their shadow memory does not fit under an address-space limit
#else
constexpr bool kSanitized = false;
#endif

// The process's address space in bytes, from /proc.
int64_t address_space() {
  std::ifstream status("/proc/self/status");
  std::string key;
  int64_t kib = 0;
  while (status >> key && key != "VmSize:") status.ignore(256, '\n');
  status >> kib;
  return kib * 1024;
}

// In a child: loads a picture of 2 GiB rows with 256 MiB of address space to spare; exits 0
// when its clip arrived. The spare also holds a malloc arena of the headless key reader, which
// glibc may make at any moment (128 MiB while it makes it): with 64 MiB to spare, a reader that
// made its arena just before the limit left the load without room under a busy test run.
void load_under_a_memory_limit(const std::string& path) {
  screen_presentation_set(PresentationKind::headless);
  if (screen_open(800, 600, 32, 0, 0, 0) != 0) std::_Exit(2);
  ImageBuffer* image = image_create(800, 600, 0, 0, static_cast<int32_t>(0x80000000u));
  if (!image) std::_Exit(3);
  const auto limit = static_cast<rlim_t>(address_space() + (int64_t{256} << 20));
  const rlimit bound = {limit, limit};
  if (setrlimit(RLIMIT_AS, &bound) != 0) std::_Exit(4);
  int32_t result = picture_load(test::temp_string(path), image, nullptr, 1);
  std::fprintf(stderr, "[%d %s]\n", result, error_reason());
  std::_Exit(result == ERROR_OK && pixel_at(image, 799, 1) == 0xFF000000u ? 0 : 1);
}

TEST(PictureBounds, RowsOfTwoGibibytesNeedNoMemoryOfTheirSize) {
  if (kSanitized) GTEST_SKIP() << "no address-space limit under a sanitizer";
  test::TempDir dir;
  const std::string path = dir.path("sparse.bmp");
  const Bytes header = test::bmp_bytes(claimed(715827881, 2, 24));
  write_sparse(path, header, int64_t(header.size()) + 2 * stored_row(715827881, 24));
  EXPECT_EXIT(load_under_a_memory_limit(path), ::testing::ExitedWithCode(0), "\\[0 \\]");
}

}  // namespace
}  // namespace bp
