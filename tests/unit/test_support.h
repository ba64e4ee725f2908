// Helpers shared by the unit tests: an open headless screen per test, temporary files and
// paths, runtime strings made from std::string, and the picture operations called with them.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bildpuffer/runtime_string.h"
#include "image/image_buffer.h"
#include "screen/graphics_screen.h"

namespace bp::test {

// Opens a headless screen of the given geometry for the test and closes it afterwards.
class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { open_screen(800, 600, 32); }
  void TearDown() override { screen_close(); }
  void open_screen(int32_t width, int32_t height, int32_t depth, int32_t pages = 0) {
    screen_presentation_set(PresentationKind::headless);
    ASSERT_EQ(screen_open(width, height, depth, pages, 0, 0), 0);
  }
};

// A fresh directory under the system's temporary folder, removed at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

// A small file system mounted on a fresh folder (tmpfs, where the process may mount one: root),
// so a test can run out of space for real. Unmounted and removed at the end of the test.
class SmallDisk {
 public:
  SmallDisk();
  ~SmallDisk();
  bool mounted() const { return mounted_; }
  std::string path(const std::string& name) const { return folder_.path(name); }
  // The names in the folder, sorted (a save must leave no temporary behind), "filler" among
  // them once the disk was filled.
  std::vector<std::string> names() const;
  // Takes every free block, so the next write that needs one fails with "no space left".
  // Where nothing was mounted the filler stays empty.
  void fill() const;

 private:
  TempDir folder_;
  bool mounted_ = false;
};

// A temporary runtime string holding a copy of the text (what the operations release).
RtString* temp_string(const std::string& text);

// Whether another thread can take the open screen's lock now: false while any thread holds it
// (an operation that returned with the lock still held leaves it false).
bool screen_lock_free();

std::vector<uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);

// The folder with the shared test pictures, or empty when it is not there.
std::string shared_dir();

// picture_save and picture_load (with header flag 1, as the program loads) of a path handed over
// as a temporary runtime string, the way the program hands its paths over.
int32_t save(const std::string& path, const ImageBuffer* source, uint32_t size, const uint32_t* palette = nullptr);
int32_t load(const std::string& path, ImageBuffer* destination, uint32_t* palette = nullptr,
             int64_t destination_size = IMAGE_CAPACITY_UNKNOWN);

// The buffer's total size in bytes as image_info reports it: the byte count of a whole save.
int32_t whole_size(const ImageBuffer* image);

// The names in a folder, sorted.
std::vector<std::string> names_in(const std::filesystem::path& dir);
// Writes the bytes through the file seam; what file_close says.
bool save_bytes(const std::string& path, const std::vector<uint8_t>& bytes);

// A 32-byte type-7 header with these fields and zero reserved bytes.
std::vector<uint8_t> type7_header(uint32_t bytes_per_pixel, uint32_t width, uint32_t height, uint32_t pitch);

}  // namespace bp::test
