/*
 * Supplies put, get, fill and copy routines for 1, 2 and 4 byte pixels as constant tables of
 * function pointers. A caller picks a table once by pixel size, then calls through it without
 * testing the size again.
 */
#include "image/pixel_routines.h"

#include <cstddef>
#include <cstring>

namespace bp {

namespace {

template <typename T>
void put_pixel_n(uint8_t* const* rows, int32_t x, int32_t y, uint32_t colour) {
  T v = static_cast<T>(colour);
  // The copy avoids any alignment demand on the row. Nothing checks x or y, so the caller must
  // clip first.
  std::memcpy(rows[y] + static_cast<size_t>(x) * sizeof(T), &v, sizeof(T));
}

template <typename T>
uint32_t get_pixel_n(uint8_t* const* rows, int32_t x, int32_t y) {
  T v;
  std::memcpy(&v, rows[y] + static_cast<size_t>(x) * sizeof(T), sizeof(T));
  return v;
}

void fill_pixels_1(uint8_t* destination, uint32_t colour, int64_t count) {
  // Without the test a negative count would become a huge size.
  if (count > 0) std::memset(destination, static_cast<int>(colour & 0xFF), static_cast<size_t>(count));
}

template <typename T>
void fill_pixels_n(uint8_t* destination, uint32_t colour, int64_t count) {
  // High bits that do not fit are dropped: 0x12345 becomes 0x2345 in a 2-byte pixel.
  T v = static_cast<T>(colour);
  for (int64_t i = 0; i < count; ++i) std::memcpy(destination + i * static_cast<int64_t>(sizeof(T)), &v, sizeof(T));
}

template <size_t Bytes>
void copy_pixels_n(uint8_t* destination, const uint8_t* source, int64_t count) {
  // The count is in pixels, and memmove lets the two ranges overlap.
  if (count > 0) std::memmove(destination, source, static_cast<size_t>(count) * Bytes);
}

const PixelRoutines kRoutines1 = {put_pixel_n<uint8_t>, get_pixel_n<uint8_t>, fill_pixels_1, copy_pixels_n<1>};
const PixelRoutines kRoutines2 = {put_pixel_n<uint16_t>, get_pixel_n<uint16_t>, fill_pixels_n<uint16_t>, copy_pixels_n<2>};
const PixelRoutines kRoutines4 = {put_pixel_n<uint32_t>, get_pixel_n<uint32_t>, fill_pixels_n<uint32_t>, copy_pixels_n<4>};

}  // namespace

const PixelRoutines* pixel_routines_for(int32_t bytes_per_pixel) {
  switch (bytes_per_pixel) {
    case 1: return &kRoutines1;
    case 2: return &kRoutines2;
    case 4: return &kRoutines4;
    default: return nullptr;
  }
}

}  // namespace bp
