// Small BMP files for the loader tests, written from a handful of fields, and pixel rows packed
// the way a BMP stores them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace bp::test {

struct BmpFields {
  uint16_t signature = 0x4D42;   // "BM"
  uint32_t info_size = 40;
  int32_t width = 1;
  int32_t height = 1;            // negative: rows stored top-down
  uint16_t planes = 1;
  uint16_t bits = 24;
  uint32_t compression = 0;
  // Written behind the headers, 4 bytes each (3 behind a 12-byte header), as 0x00RRGGBB.
  std::vector<uint32_t> palette;
  // Bit-field masks: inside the info header from 108 bytes on (red, green, blue, alpha), else
  // written right behind the info header and the palette (the first three).
  std::vector<uint32_t> masks;
  std::vector<uint8_t> pixels;   // the stored pixel data, rows and pads as they lie in the file
  int64_t pixel_offset = -1;     // -1: where the pixels are written; otherwise stored as given
  uint32_t gap = 0;              // zero bytes between the palette (or masks) and the pixels
};

std::vector<uint8_t> bmp_bytes(const BmpFields& fields);

// Packs rows of pixel values (top row first) into stored BMP rows: bottom-up unless top_down,
// values of 1, 2 or 4 bits packed leftmost-first into the top bits, wider ones little-endian in
// (bits + 7) / 8 bytes, every row padded to 4 bytes.
std::vector<uint8_t> bmp_rows(uint16_t bits, const std::vector<std::vector<uint32_t>>& rows, bool top_down = false);

// Writes the BMP into a file of the directory and returns its path.
std::string write_bmp(const std::string& path, const BmpFields& fields);

}  // namespace bp::test
