// Loads arbitrary bytes as a picture into every kind of destination: type-7 buffers of 1, 2 and
// 4 bytes per pixel, a legacy buffer, a header-less block of stated size (with either header)
// and the work page of a headless 320 x 200 32-bit screen. Every destination is an allocation
// of exactly its size, so a write past it is caught by AddressSanitizer.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"

using namespace bp;

namespace {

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
  const std::string input = fuzz::work_folder().file("input");
  if (!fuzz::write_file(input, data, size)) return 0;
  uint32_t palette[256];
  for (int32_t depth : {8, 16, 32}) {
    ImageBuffer* image = image_create(48, 32, 0x123456, depth, 0);
    fuzz::load(input, image, depth == 8 ? palette : nullptr, 1, IMAGE_CAPACITY_UNKNOWN);
    image_destroy(image);
  }
  std::vector<uint8_t> legacy = legacy_buffer(40, 30, 4);
  fuzz::load(input, legacy.data(), nullptr, 1, static_cast<int64_t>(legacy.size()));
  for (int32_t header_flag : {0, 1}) {
    std::vector<uint8_t> block(64 * 1024, 0);
    fuzz::load(input, block.data(), nullptr, header_flag, static_cast<int64_t>(block.size()));
  }
  fuzz::load(input, nullptr);
  return 0;
}
