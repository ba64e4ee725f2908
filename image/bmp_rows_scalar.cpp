/*
 * Repacks one row of pixels to 3 bytes each, in loops that share no state; a count of 0 writes
 * nothing.
 */
#include "image/bmp_rows_scalar.h"

#include <cstring>

#include "bildpuffer/pixel_format.h"

namespace bp {

void bmp_row_from_32(const uint8_t* source, uint8_t* target, int32_t count) {
  for (int32_t x = 0; x < count; ++x) std::memcpy(target + 3 * x, source + 4 * x, 3);
}

void bmp_row_from_565(const uint8_t* source, uint8_t* target, int32_t count) {
  for (int32_t x = 0; x < count; ++x, target += 3) {
    // Joined bytewise, low byte first, so the source needs no alignment: bytes 0x00, 0xF8 give
    // 0xF800.
    const Rgb888 c = rgb565_widen(source[2 * x] | (uint32_t{source[2 * x + 1]} << 8));
    target[0] = c.blue;
    target[1] = c.green;
    target[2] = c.red;
  }
}

}  // namespace bp
