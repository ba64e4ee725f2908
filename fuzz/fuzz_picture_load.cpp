// Loads arbitrary bytes as a picture into every kind of destination: type-7 buffers of 1, 2 and
// 4 bytes per pixel, a legacy buffer, a header-less block of stated size (with either header)
// and the work page of a headless 320 x 200 32-bit screen. Every destination is an allocation
// of exactly its size, so a write past it is caught by AddressSanitizer.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/runtime_string.h"
#include "image/image_buffer.h"
#include "image/picture_load.h"
#include "platform/file.h"
#include "screen/graphics_screen.h"

using namespace bp;

namespace {

// The input goes through a file of the process's own, removed at exit.
struct InputFile {
  std::string path;
  InputFile() {
    std::filesystem::path dir = std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                                          : std::filesystem::temp_directory_path();
    path = (dir / ("bildpuffer-fuzz-" + std::to_string(::getpid()))).string();
  }
  ~InputFile() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
};

// The screen is opened once per process, at the first input.
const std::string& input_path() {
  static const InputFile file = [] {
    screen_presentation_set(PresentationKind::headless);
    screen_open(320, 200, 32, 0, 0, 0);
    return InputFile();
  }();
  return file.path;
}

bool write_input(const uint8_t* data, size_t size) {
  PlatformFile* file = file_open(input_path().c_str(), FileMode::create);
  if (!file) return false;
  bool written = size == 0 || file_write(file, data, size) == size;
  return file_close(file) && written;
}

int32_t load(ImageBuffer* destination, uint32_t* palette, int32_t header_flag, int64_t size) {
  const std::string& path = input_path();
  return picture_load(string_temp_copy(path.data(), path.size()), destination, palette, header_flag, size);
}

std::vector<uint8_t> legacy_buffer(uint32_t width, uint32_t height, uint32_t bytes) {
  std::vector<uint8_t> block(4 + width * height * bytes, 0x5A);
  uint32_t format = width * 8 + bytes;
  block[0] = static_cast<uint8_t>(format);
  block[1] = static_cast<uint8_t>(format >> 8);
  block[2] = static_cast<uint8_t>(height);
  block[3] = static_cast<uint8_t>(height >> 8);
  return block;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!write_input(data, size)) return 0;
  uint32_t palette[256];
  for (int32_t depth : {8, 16, 32}) {
    ImageBuffer* image = image_create(48, 32, 0x123456, depth, 0);
    load(image, depth == 8 ? palette : nullptr, 1, IMAGE_CAPACITY_UNKNOWN);
    image_destroy(image);
  }
  std::vector<uint8_t> legacy = legacy_buffer(40, 30, 4);
  load(legacy.data(), nullptr, 1, static_cast<int64_t>(legacy.size()));
  for (int32_t header_flag : {0, 1}) {
    std::vector<uint8_t> block(64 * 1024, 0);
    load(block.data(), nullptr, header_flag, static_cast<int64_t>(block.size()));
  }
  load(nullptr, nullptr, 1, IMAGE_CAPACITY_UNKNOWN);
  return 0;
}
