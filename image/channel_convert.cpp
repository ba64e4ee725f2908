/*
 * Converts rows of pixels one at a time in plain scalar code. analyse_masks runs first and reduces
 * the four masks to shifts, masks and scale steps; row_converter_choose picks a function by source
 * depth and target size; that function then takes the tables with each row. Masked sources share
 * two templates, which fetch a pixel, pass its channels through a ChannelPlan and store the packed
 * result. Index sources skip the masks and use only the palette part of the tables. The converters
 * keep no state between rows.
 */
#include "image/channel_convert.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "core/runtime_error.h"

namespace bp {

static_assert(std::endian::native == std::endian::little, "pixels are stored in host order");

namespace {

// Indexed by ScaleWidth, so the order must follow that enum.
constexpr uint32_t kScaleBits[SCALE_WIDTH_COUNT] = {5, 6, 8};
constexpr uint8_t kNoRepeat = 31;

// Widening shifts the channel to the top of the target width and, when one copy can fill the gap,
// repeats its high bits below. For 5 bits to 8, up is 3 and repeat 5, so 31 becomes 248 | 7 = 255
// and full intensity stays full. With 3 bits to 8 a single copy would leave a hole (2 * 3 < 8), so
// nothing repeats and 7 becomes 224. Narrowing drops the low bits.
ChannelScale plan_scale(uint32_t n, uint32_t target_bits) {
  if (n == 0) return {0, 0, kNoRepeat};
  if (n > target_bits) return {0, static_cast<uint8_t>(n - target_bits), kNoRepeat};
  auto up = static_cast<uint8_t>(target_bits - n);
  return {up, 0, 2 * n >= target_bits ? static_cast<uint8_t>(n) : kNoRepeat};
}

inline uint32_t scaled(uint32_t pixel, uint32_t shift, uint32_t mask, ChannelScale s) {
  uint32_t hi = (((pixel >> shift) & mask) << s.up) >> s.down;
  return hi | (hi >> s.repeat);
}

// Three-byte pixels are put together bytewise, because a 4-byte load would read past the end of
// the row at its last pixel.
template <int Bytes>
inline uint32_t fetch(const uint8_t* p) {
  if constexpr (Bytes == 2) return uint32_t{p[0]} | (uint32_t{p[1]} << 8);
  if constexpr (Bytes == 3) return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
  if constexpr (Bytes == 4) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
}

// The type of v sets how many bytes are written, so callers must pass exactly uint16_t or
// uint32_t. The memcpy permits unaligned targets.
template <typename T>
inline void store(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// The channel layout of one load, copied out of the tables so that the row loop keeps it in
// registers (target rows may alias anything, the tables included).
struct ChannelPlan {
  uint32_t shift[CHANNEL_COUNT], mask[CHANNEL_COUNT];
  ChannelScale scale[CHANNEL_COUNT];

  ChannelPlan(const ChannelTables& t, const ScaleWidth (&widths)[CHANNEL_COUNT]) {
    for (int c = 0; c < CHANNEL_COUNT; ++c) {
      shift[c] = t.channel_shift[c];
      mask[c] = t.channel_mask[c];
      scale[c] = t.scale[widths[c]][c];
    }
  }
  uint32_t operator()(uint32_t pixel, int c) const { return scaled(pixel, shift[c], mask[c], scale[c]); }
};

template <int SourceBytes>
void convert_masked_to_16(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables& tables) {
  // 5-6-5 output has no alpha, so the last width only fills its slot.
  const ChannelPlan plan(tables, {SCALE_TO_5, SCALE_TO_6, SCALE_TO_5, SCALE_TO_8});
  for (int32_t x = 0; x < count; ++x) {
    uint32_t p = fetch<SourceBytes>(source + static_cast<size_t>(x) * SourceBytes);
    auto out = static_cast<uint16_t>((plan(p, CHANNEL_RED) << 11) | (plan(p, CHANNEL_GREEN) << 5) |
                                     plan(p, CHANNEL_BLUE));
    store(target + static_cast<size_t>(x) * 2, out);
  }
}

// FileAlpha: the alpha channel comes through its mask (0 without one); otherwise opaque.
template <int SourceBytes, bool FileAlpha>
void convert_masked_to_32(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables& tables) {
  const ChannelPlan plan(tables, {SCALE_TO_8, SCALE_TO_8, SCALE_TO_8, SCALE_TO_8});
  for (int32_t x = 0; x < count; ++x) {
    uint32_t p = fetch<SourceBytes>(source + static_cast<size_t>(x) * SourceBytes);
    uint32_t alpha = FileAlpha ? plan(p, CHANNEL_ALPHA) << 24 : 0xFF000000u;
    uint32_t rgb = (plan(p, CHANNEL_RED) << 16) | (plan(p, CHANNEL_GREEN) << 8) | plan(p, CHANNEL_BLUE);
    store(target + static_cast<size_t>(x) * 4, alpha | rgb);
  }
}

}  // namespace

ChannelTables analyse_masks(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha,
                            const IndexPalette& palette) {
  ChannelTables t{};
  t.palette = palette;
  const uint32_t masks[CHANNEL_COUNT] = {red, green, blue, alpha};
  for (int c = 0; c < CHANNEL_COUNT; ++c) {
    uint32_t m = masks[c];
    // For a zero mask countr_zero gives 32, and shifting a 32-bit value by that is undefined; the
    // zeros from t{} stay instead. A mask of 0x07E0 gives shift 5, mask 0x3F and 6 bits.
    if (m != 0) {
      t.channel_shift[c] = static_cast<uint32_t>(std::countr_zero(m));
      t.channel_mask[c] = m >> t.channel_shift[c];
      t.channel_bits[c] = static_cast<uint32_t>(std::bit_width(t.channel_mask[c]));
    }
    for (int w = 0; w < SCALE_WIDTH_COUNT; ++w) t.scale[w][c] = plan_scale(t.channel_bits[c], kScaleBits[w]);
  }
  return t;
}

// Indices pass through without a colour look-up; only the bits outside index_mask are cleared.
void convert_index_to_8(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables& tables) {
  const uint8_t keep = tables.palette.index_mask;
  for (int32_t x = 0; x < count; ++x) target[x] = source[x] & keep;
}

void convert_index_to_16(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables& tables) {
  const uint32_t* palette = tables.palette.entries;
  for (int32_t x = 0; x < count; ++x) {
    uint32_t e = palette[source[x]];
    uint32_t red = e & 0xFF, green = (e >> 8) & 0xFF, blue = (e >> 16) & 0xFF;
    // Palette entries hold red in the lowest byte, while 5-6-5 has it at the top. Entry 0x000080FF
    // gives (31 << 11) | (32 << 5) = 0xFC00.
    store(target + static_cast<size_t>(x) * 2, static_cast<uint16_t>(((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3)));
  }
}

void convert_index_to_32(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables& tables) {
  const uint32_t* palette = tables.palette.entries;
  for (int32_t x = 0; x < count; ++x) {
    uint32_t e = palette[source[x]];
    // Red and blue change places and green stays where it is: 0x000080FF becomes 0xFFFF8000.
    store(target + static_cast<size_t>(x) * 4, 0xFF000000u | ((e & 0xFF) << 16) | (e & 0xFF00) | ((e >> 16) & 0xFF));
  }
}

void convert_16_to_16(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables& tables) {
  convert_masked_to_16<2>(source, target, count, tables);
}
void convert_24_to_16(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables& tables) {
  convert_masked_to_16<3>(source, target, count, tables);
}
void convert_32_to_16(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables& tables) {
  convert_masked_to_16<4>(source, target, count, tables);
}
void convert_16_to_32(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables& tables) {
  convert_masked_to_32<2, false>(source, target, count, tables);
}
void convert_24_to_32(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables& tables) {
  convert_masked_to_32<3, false>(source, target, count, tables);
}
void convert_32_to_32(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables& tables) {
  convert_masked_to_32<4, true>(source, target, count, tables);
}

// Depths of 1 to 8 bits share the index row, whose converters read one whole byte per index, so
// packed pixels must be unpacked beforehand. On refusal *converter is left as it was.
int32_t row_converter_choose(uint32_t bits, int32_t target_bytes, RowConverter* converter) {
  // Rows: 1-8, 9-16, 17-24, 25-32 bits; columns: 1, 2, 4 bytes per pixel (null: refused).
  static const RowConverter kTable[4][3] = {
      {convert_index_to_8, convert_index_to_16, convert_index_to_32},
      {nullptr, convert_16_to_16, convert_16_to_32},
      {nullptr, convert_24_to_16, convert_24_to_32},
      {nullptr, convert_32_to_16, convert_32_to_32},
  };
  // Must come before the table look-up: with 0 bits, bits - 1 would wrap round and index far
  // outside kTable.
  if (bits == 0 || bits > 32) return ERROR_FILE_IO;
  int column = target_bytes == 1 ? 0 : target_bytes == 2 ? 1 : target_bytes == 4 ? 2 : -1;
  if (column < 0) return ERROR_ILLEGAL_FUNCTION_CALL;
  RowConverter chosen = kTable[(bits - 1) / 8][column];
  if (!chosen) return ERROR_ILLEGAL_FUNCTION_CALL;
  *converter = chosen;
  return ERROR_OK;
}

}  // namespace bp
