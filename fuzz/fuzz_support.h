// What every fuzz target needs around the library: a folder of the process's own for the files
// it writes and reads back, the headless 32-bit screen that BMP loads need, and the load and
// save operations called with plain paths.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bildpuffer/runtime_string.h"
#include "image/image_buffer.h"
#include "image/picture_load.h"
#include "image/picture_save.h"
#include "platform/file.h"
#include "screen/graphics_screen.h"

namespace fuzz {

// BP_FUZZ_TMP or /dev/shm holds one folder per process, removed when the process returns from
// main (the replay). libFuzzer ends without that, so scripts/fuzz sets BP_FUZZ_TMP to a folder
// of its run and removes it.
class WorkFolder {
 public:
  WorkFolder() {
    const char* base = std::getenv("BP_FUZZ_TMP");
    std::filesystem::path root = base && *base ? std::filesystem::path(base)
                                 : std::filesystem::is_directory("/dev/shm")
                                     ? std::filesystem::path("/dev/shm")
                                     : std::filesystem::temp_directory_path();
    // A new folder, never one an earlier process of the same id left behind.
    std::string name = (root / "bildpuffer-fuzz-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) {
      std::perror(name.c_str());
      std::abort();
    }
    dir_ = name;
  }
  ~WorkFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  std::string file(const char* name) const { return (dir_ / name).string(); }

 private:
  std::filesystem::path dir_;
};

// The folder, made at the first input together with the screen (opened once per process).
inline const WorkFolder& work_folder() {
  static const WorkFolder folder = [] {
    bp::screen_presentation_set(bp::PresentationKind::headless);
    bp::screen_open(320, 200, 32, 0, 0, 0);
    // Scratch files: a crash may lose them, so no input waits for the disk.
    bp::file_sync_set(false);
    return WorkFolder();
  }();
  return folder;
}

struct BufferDeleter {
  void operator()(bp::ImageBuffer* b) const { bp::image_destroy(b); }
};
using Buffer = std::unique_ptr<bp::ImageBuffer, BufferDeleter>;

inline bool write_file(const std::string& path, const uint8_t* data, size_t size) {
  bp::PlatformFile* file = bp::file_open(path.c_str(), bp::FileMode::create);
  if (!file) return false;
  bool written = size == 0 || bp::file_write(file, data, size) == size;
  return bp::file_close(file) && written;
}

inline std::vector<uint8_t> read_file(const std::string& path) {
  std::vector<uint8_t> bytes;
  bp::PlatformFile* file = bp::file_open(path.c_str(), bp::FileMode::read);
  if (!file) return bytes;
  uint8_t block[4096];
  for (size_t got; (got = bp::file_read(file, block, sizeof block)) > 0;) bytes.insert(bytes.end(), block, block + got);
  bp::file_close(file);
  return bytes;
}

inline int32_t load(const std::string& path, bp::ImageBuffer* destination, uint32_t* palette = nullptr,
                    int32_t header_flag = 1, int64_t size = bp::IMAGE_CAPACITY_UNKNOWN) {
  return bp::picture_load(bp::string_temp_copy(path.data(), path.size()), destination, palette, header_flag, size);
}

inline int32_t save(const std::string& path, const bp::ImageBuffer* source, uint32_t size,
                    const uint32_t* palette = nullptr) {
  return bp::picture_save(bp::string_temp_copy(path.data(), path.size()), source, size, palette);
}

// A fault the target exists to find: says what and where on standard error and stops, so that
// libFuzzer keeps the input and the replay fails.
[[noreturn]] __attribute__((format(printf, 1, 2))) inline void fail(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::fputs("fuzz: ", stderr);
  std::vfprintf(stderr, format, arguments);
  std::fputs("\n", stderr);
  va_end(arguments);
  std::fflush(stderr);
  std::abort();
}

}  // namespace fuzz
