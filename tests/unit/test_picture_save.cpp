// picture_save's frame: which output a name gives, the path's separators and its cut to 259
// characters, refusals that leave files alone, and failed writes, flushes and closes reported as
// failures.
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "core/runtime_error.h"
#include "image/image_buffer.h"
#include "image/picture_save.h"
#include "platform/file.h"
#include "test_support.h"

namespace bp {
namespace {

using test::read_file;
using test::save;
using test::ScreenTest;
using test::TempDir;
using test::whole_size;
using test::write_file;

class PictureSaveTest : public ScreenTest {};

struct NameCase {
  const char* name;  // '\' separates folders, as '/' does
  bool bmp;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class SaveNames : public ScreenTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(SaveNames, TextAfterTheLastDotChoosesTheOutput) {
  TempDir dir;
  std::filesystem::create_directory(dir.path("pics.bmp"));
  ImageBuffer* image = image_create(4, 2, 0x123456, 32, 0);
  ASSERT_NE(image, nullptr);

  std::string path = dir.path("") + GetParam().name;
  EXPECT_EQ(save(path, image, static_cast<uint32_t>(whole_size(image))), ERROR_OK);
  EXPECT_EQ(error_get(), ERROR_OK);
  std::string on_disk = path;
  for (char& c : on_disk) c = c == '\\' ? '/' : c;
  std::vector<uint8_t> bytes = read_file(on_disk);
  ASSERT_FALSE(bytes.empty());
  if (GetParam().bmp) {
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes.size(), 54u + 2 * 12);
  } else {
    EXPECT_EQ(bytes[0], 0xFE);
    EXPECT_EQ(bytes.size(), 5u + 32 + 2 * 16);
  }
  image_destroy(image);
}

INSTANTIATE_TEST_SUITE_P(Table, SaveNames,
                         ::testing::Values(NameCase{"picture.BMP", true}, NameCase{"picture.Bmp", true},
                                           NameCase{"picture.bmp", true}, NameCase{".bmp", true},
                                           NameCase{"picture.bmp.bsv", false}, NameCase{"picture.bmpx", false},
                                           NameCase{"picture.bm", false}, NameCase{"picture", false},
                                           NameCase{"picture.", false}, NameCase{"pics.bmp\\picture", false}));

TEST_F(PictureSaveTest, LongPathIsCutTo259CharactersAndStillChoosesBmp) {
  TempDir dir;
  std::string base = dir.path("");
  std::string path = base + std::string(300 - base.size() - 4, 'a') + ".bmp";
  ASSERT_EQ(path.size(), 300u);
  ImageBuffer* image = image_create(2, 2, 0, 32, 0);
  ASSERT_NE(image, nullptr);

  EXPECT_EQ(save(path, image, 64), ERROR_OK);
  std::vector<uint8_t> bytes = read_file(path.substr(0, 259));
  ASSERT_EQ(bytes.size(), 54u + 2 * 8);
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[1], 'M');
  auto entries = std::distance(std::filesystem::directory_iterator(dir.dir()), {});
  EXPECT_EQ(entries, 1);
  image_destroy(image);
}

TEST_F(PictureSaveTest, PathsThatNameNoFileGiveFileNotFound) {
  ImageBuffer* image = image_create(2, 2, 0, 32, 0);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(save("", image, 64), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(picture_save(nullptr, image, 64, nullptr), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(save("/nonexistent-folder-of-bildpuffer/picture.bsv", image, 64), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(error_get(), ERROR_FILE_NOT_FOUND);

  TempDir dir;
  file_faults_set(FileFaults{.fail_open = true});
  EXPECT_EQ(save(dir.path("picture.bsv"), image, 64), ERROR_FILE_NOT_FOUND);
  file_faults_clear();
  image_destroy(image);
}

TEST(SaveWithoutScreen, ScreenSourceIsRefusedAndNoFileIsTouched) {
  TempDir dir;
  for (const char* name : {"picture.bsv", "picture.bmp"}) {
    error_set(ERROR_OK);
    EXPECT_EQ(save(dir.path(name), nullptr, 100), ERROR_ILLEGAL_FUNCTION_CALL) << name;
    EXPECT_EQ(error_get(), ERROR_ILLEGAL_FUNCTION_CALL);
    EXPECT_FALSE(std::filesystem::exists(dir.path(name))) << name;
  }
}

// A save that records an error never empties the file it was to replace, nor makes a new one.
TEST_F(PictureSaveTest, SizeZeroWithABufferKeepsTheFileAndMakesNone) {
  TempDir dir;
  write_file(dir.path("picture.bsv"), {1, 2, 3});
  ImageBuffer* image = image_create(2, 2, 0, 32, 0);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(save(dir.path("picture.bsv"), image, 0), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(read_file(dir.path("picture.bsv")), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(save(dir.path("new.bsv"), image, 0), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(std::filesystem::exists(dir.path("new.bsv")));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.dir()), {}), 1);
  image_destroy(image);
}

TEST_F(PictureSaveTest, SizeBeyondTheBufferIsRefusedBeforeTheFileIsOpened) {
  TempDir dir;
  write_file(dir.path("picture.bsv"), {1, 2, 3});
  ImageBuffer* image = image_create(2, 2, 0, 32, 0);
  ASSERT_NE(image, nullptr);
  auto beyond = static_cast<uint32_t>(image_capacity(image) + 1);
  EXPECT_EQ(save(dir.path("picture.bsv"), image, beyond), ERROR_ILLEGAL_FUNCTION_CALL);
  EXPECT_EQ(read_file(dir.path("picture.bsv")), (std::vector<uint8_t>{1, 2, 3}));
  // Up to the end of its memory is the caller's choice.
  EXPECT_EQ(save(dir.path("picture.bsv"), image, beyond - 1), ERROR_OK);
  image_destroy(image);
}

// Small saves fail only when the stream is flushed at the close; large ones in the write itself.
// Either way the old file stays as it was, and no temporary is left beside it.
struct FullDiskCase {
  const char* name;  // the name chooses the output
  int32_t width, height;  // 0: the screen is the source
};

void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.name << ' ' << c.width << 'x' << c.height; }

class SaveToFullDisk : public ScreenTest, public ::testing::WithParamInterface<FullDiskCase> {};

TEST_P(SaveToFullDisk, IsAFileErrorThatKeepsTheOldFile) {
  const FullDiskCase& c = GetParam();
  test::SmallDisk disk;
  const std::vector<uint8_t> old = {1, 2, 3};
  write_file(disk.path(c.name), old);
  disk.fill();
  // Without a file system of its own to fill, the test's writes are refused as a full disk's.
  if (!disk.mounted()) file_faults_set(FileFaults{.write_budget = 0, .system_error = ENOSPC});
  ImageBuffer* image = c.width ? image_create(c.width, c.height, 0, 32, 0) : nullptr;
  uint32_t size = image ? static_cast<uint32_t>(whole_size(image)) : 1000;

  EXPECT_EQ(save(disk.path(c.name), image, size), ERROR_FILE_IO);
  file_faults_clear();
  EXPECT_EQ(error_get(), ERROR_FILE_IO);
  EXPECT_STREQ(error_reason(), "no space left on device");
  EXPECT_EQ(read_file(disk.path(c.name)), old);
  EXPECT_EQ(disk.names(), (std::vector<std::string>{"filler", c.name}));
  image_destroy(image);
}

INSTANTIATE_TEST_SUITE_P(Table, SaveToFullDisk,
                         ::testing::Values(FullDiskCase{"full.bsv", 2, 2}, FullDiskCase{"full.bsv", 800, 600},
                                           FullDiskCase{"full.bsv", 0, 0}, FullDiskCase{"full.bmp", 2, 2},
                                           FullDiskCase{"full.bmp", 800, 600}, FullDiskCase{"full.bmp", 0, 0}));

TEST_F(PictureSaveTest, FailedCloseIsAFileError) {
  TempDir dir;
  ImageBuffer* image = image_create(2, 2, 0, 32, 0);
  ASSERT_NE(image, nullptr);
  for (const char* name : {"picture.bsv", "picture.bmp"}) {
    file_faults_set(FileFaults{.fail_close = true});
    EXPECT_EQ(save(dir.path(name), image, 64), ERROR_FILE_IO) << name;
    file_faults_clear();
  }
  // A refusal already made is not turned into a file error by the close.
  file_faults_set(FileFaults{.fail_close = true});
  EXPECT_EQ(save(dir.path("picture.bsv"), image, 0), ERROR_FILE_NOT_FOUND);
  file_faults_clear();
  image_destroy(image);
}

}  // namespace
}  // namespace bp
