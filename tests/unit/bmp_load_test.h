// Shared by the BMP loader tests: an open 800 x 600 32-bit headless screen, a temporary folder,
// loads of generated files and access to the pixels of a buffer.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "core/runtime_error.h"
#include "bmp_fixture.h"
#include "image/image_buffer.h"
#include "image/picture_load.h"
#include "test_support.h"

namespace bp::test {

// A palette colour per index (0x00RRGGBB), distinct for the first 256 indices.
inline uint32_t palette_colour(uint32_t i) {
  return (((i * 37) & 0xFF) << 16) | (((i * 11 + 5) & 0xFF) << 8) | ((255 - i) & 0xFF);
}
inline std::vector<uint32_t> palette_of(uint32_t count) {
  std::vector<uint32_t> p;
  for (uint32_t i = 0; i < count; ++i) p.push_back(palette_colour(i));
  return p;
}

// Pixel x, y of a type-7 buffer in its own pixel size.
inline uint32_t pixel_at(const ImageBuffer* image, int64_t x, int64_t y) {
  uint32_t bytes = image_read_u32(image, 4), pitch = image_read_u32(image, 16);
  uint32_t v = 0;
  std::memcpy(&v, static_cast<const uint8_t*>(image) + 32 + y * pitch + x * bytes, bytes);
  return v;
}

class BmpLoadTest : public ScreenTest {
 protected:
  // Loads the bytes from a file and checks that the recorded number is the returned one.
  int32_t load_bytes(const std::vector<uint8_t>& bytes, ImageBuffer* destination, uint32_t* palette = nullptr,
                     int32_t header_flag = 1, int64_t size = IMAGE_CAPACITY_UNKNOWN) {
    std::string path = dir_.path("picture.bmp");
    write_file(path, bytes);
    error_set(ERROR_FILE_NOT_FOUND);
    int32_t result = picture_load(temp_string(path), destination, palette, header_flag, size);
    EXPECT_EQ(error_get(), result);
    return result;
  }
  int32_t load(const BmpFields& fields, ImageBuffer* destination, uint32_t* palette = nullptr,
               int32_t header_flag = 1, int64_t size = IMAGE_CAPACITY_UNKNOWN) {
    return load_bytes(bmp_bytes(fields), destination, palette, header_flag, size);
  }
  // A type-7 buffer of the given pixel size filled with `fill`, destroyed after the test.
  ImageBuffer* buffer(int32_t width, int32_t height, int32_t depth = 32, uint32_t fill = 0xFFFF00FF) {
    ImageBuffer* image = image_create(width, height, fill, depth, 0);
    EXPECT_NE(image, nullptr);
    buffers_.push_back(image);
    return image;
  }
  void TearDown() override {
    for (ImageBuffer* b : buffers_) image_destroy(b);
    ScreenTest::TearDown();
  }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  std::vector<ImageBuffer*> buffers_;
};

}  // namespace bp::test
