// Channel conversion: turns one row of a picture's pixels (palette indices, or 16-, 24- and 32-bit
// values whose channels are given by bit masks; every reader brings its rows to one of these)
// into a row of a target of 1, 2 or 4 bytes per
// pixel. The generic converter is chosen from a table (a load's plan, convert_plan.h, may put a
// kernel in its place); rows are converted whole.
#pragma once
#include <cstdint>
#include <cstring>

namespace bp {

// One finished pixel of Bytes (1, 2 or 4) bytes stored at any address, in host order: what the
// kernels and the run-length decoder write into target rows.
template <int Bytes>
inline void store_pixel(uint8_t* at, uint32_t pixel) {
  if constexpr (Bytes == 1) *at = static_cast<uint8_t>(pixel);
  if constexpr (Bytes == 2) {
    const auto v = static_cast<uint16_t>(pixel);
    std::memcpy(at, &v, 2);
  }
  if constexpr (Bytes == 4) std::memcpy(at, &pixel, 4);
}

enum Channel { CHANNEL_RED, CHANNEL_GREEN, CHANNEL_BLUE, CHANNEL_ALPHA, CHANNEL_COUNT };

// How one channel of n bits becomes a channel of a fixed target width, worked out once per load
// so that a pixel needs no test: hi = (v << up) >> down; result = hi | (hi >> repeat).
struct ChannelScale {
  uint8_t up;
  uint8_t down;
  uint8_t repeat;  // 31 when nothing repeats (hi never reaches bit 31)
};

enum ScaleWidth { SCALE_TO_5, SCALE_TO_6, SCALE_TO_8, SCALE_WIDTH_COUNT };

// Palette entries that are all black, for tables made without a screen.
inline constexpr uint32_t INDEX_PALETTE_BLACK[256] = {};

// What the index converters look colours up in: the screen's device palette (entries 0x00BBGGRR,
// read at the time of the call, so a palette delivered before the rows is the one they see) and
// the index bits the screen's depth keeps.
struct IndexPalette {
  const uint32_t* entries = INDEX_PALETTE_BLACK;
  uint8_t index_mask = 0xFF;
};

// The finished target pixel of every index, made from the palette by a load's plan
// (convert_plan_make) for an index source before its first row.
struct IndexPixels {
  int32_t target_bytes = 0;  // 0: none made (not an index source)
  uint32_t pixel[256];
  // Byte k of every pixel as plane k: byte shuffles and permutes look a whole vector of indices up
  // at once (aligned for vector loads).
  alignas(64) uint8_t plane[4][256];
};

// The channel tables of one load, in the order red, green, blue, alpha. A mask of 0 gives zero
// entries: that channel reads as 0.
struct ChannelTables {
  uint32_t channel_mask[CHANNEL_COUNT];   // the mask moved down to bit 0 (gaps kept)
  uint32_t channel_shift[CHANNEL_COUNT];  // position of the mask's lowest set bit
  uint32_t channel_bits[CHANNEL_COUNT];   // lowest to highest set bit, both counted
  ChannelScale scale[SCALE_WIDTH_COUNT][CHANNEL_COUNT];
  IndexPalette palette;                   // for the index converters
  IndexPixels index_pixels;               // for the index kernels
};

// The tables for the four masks, with the palette that the load's index converters use.
ChannelTables analyse_masks(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha,
                            const IndexPalette& palette = {});

// Converts pixels 0..count-1 of the source row into pixels 0..count-1 of the target row and
// writes nothing else. Index converters take their colours from the tables' palette.
using RowConverter = void (*)(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables& tables);

void convert_index_to_8(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables& tables);
void convert_index_to_16(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables& tables);
void convert_index_to_32(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables& tables);
void convert_16_to_16(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables& tables);
void convert_16_to_32(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables& tables);
void convert_24_to_16(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables& tables);
void convert_24_to_32(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables& tables);
void convert_32_to_16(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables& tables);
void convert_32_to_32(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables& tables);

// The converter for BMP pixels of `bits` bits onto a target of `target_bytes` bytes per pixel.
// Returns ERROR_OK and sets *converter, or the refusal: ERROR_FILE_IO for a bit count that is no
// pixel format (0, above 32), ERROR_ILLEGAL_FUNCTION_CALL for 9 to 32 bits onto 1 byte and for a
// target of any size but 1, 2 or 4 bytes.
int32_t row_converter_choose(uint32_t bits, int32_t target_bytes, RowConverter* converter);

// `count` pixels of the colour of index `index` from the finished pixels (made for 1, 2 or 4 bytes
// per pixel): what the index converter writes for a row of `count` equal indices (run-length runs).
void row_fill_index(uint8_t index, uint8_t* target, int32_t count, const IndexPixels& pixels);

}  // namespace bp
