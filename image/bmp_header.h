// The headers of a BMP file: the file and info header fields a load takes and their checks, the
// palette and the channel masks behind them. Pixel rows are bmp_read's and bmp_rle's.
#pragma once
#include <cstdint>

#include "image/channel_convert.h"
#include "platform/file.h"

namespace bp {

constexpr uint32_t BMP_BI_RGB = 0;
constexpr uint32_t BMP_BI_RLE8 = 1;
constexpr uint32_t BMP_BI_RLE4 = 2;
constexpr uint32_t BMP_BI_BITFIELDS = 3;

// The header fields, once bmp_header_read has checked them: height made positive (top_down
// tells the order of the stored rows).
struct BmpHeader {
  uint32_t pixel_offset = 0;
  uint32_t info_size = 0;
  int64_t width = 0, height = 0;
  uint16_t planes = 0, bits = 0;
  uint32_t compression = BMP_BI_RGB;
  uint32_t header_masks[CHANNEL_COUNT] = {};
  bool top_down = false;
};

// Reads the file header and the info header from the file's first bytes (nothing behind them)
// and checks them in their order. Returns an error number, its reason given through picture_fail.
int32_t bmp_header_read(PlatformFile* file, BmpHeader* h);

// Bytes per stored row (one byte per pixel up to 8 bits), padded to 4.
int64_t bmp_row_size(const BmpHeader& h);
// Whether a palette follows the info header (8 bits per pixel or less), and its entries: 2^bits.
bool bmp_has_palette(const BmpHeader& h);
int32_t bmp_palette_entries(const BmpHeader& h);
// Where the first stored row starts; a pixel data offset of 0 puts it behind the palette.
int64_t bmp_pixel_offset(const BmpHeader& h);

// Fills the first 2^bits entries of the table as 0x00BBGGRR (six_bit: each component cut to
// its top 6 bits). Bytes past the end of the file read as all ones: an entry whose red byte is
// missing becomes 0xFFFFFFFF.
void bmp_palette_read(PlatformFile* file, const BmpHeader& h, bool six_bit, uint32_t (&table)[256]);

// The masks of the load (red, green, blue, alpha): from the header (52 bytes and more), from the
// 12 bytes behind the info header and the palette (shorter bit-field headers), or fixed by the
// bit count. Returns an error number.
int32_t bmp_masks_choose(PlatformFile* file, const BmpHeader& h, uint32_t (&masks)[CHANNEL_COUNT]);

}  // namespace bp
