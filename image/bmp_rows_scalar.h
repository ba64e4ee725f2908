// One row of 24-bit BMP output (blue, green, red; 3 bytes a pixel, no pad bytes) from 4-byte
// pixels (blue, green, red, alpha) or 5-6-5 ones, a pixel at a time: what the vector kernels must
// match, and what stands in for them on a CPU without vectors.
#pragma once
#include <cstdint>

namespace bp {

void bmp_row_from_32(const uint8_t* source, uint8_t* target, int32_t count);
void bmp_row_from_565(const uint8_t* source, uint8_t* target, int32_t count);

}  // namespace bp
