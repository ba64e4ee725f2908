// Helpers shared by the unit tests: an open headless screen per test, temporary files and
// paths, and runtime strings made from std::string.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/runtime_string.h"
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

std::vector<uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);

// The folder with the shared test pictures, or empty when it is not there.
std::string shared_dir();

}  // namespace bp::test
