#include "image/convert_plan.h"

#include <cstring>

#include "core/runtime_error.h"
#include "image/convert_kernels.h"

namespace bp {

namespace {

void convert_nothing(const uint8_t*, uint8_t*, int32_t, const ChannelTables&) {}

// Pixels of `Bytes` bytes read into whole words, and their byte planes.
template <int Bytes>
void finish_index_pixels(const uint8_t* pixels, IndexPixels& made) {
  for (int i = 0; i < 256; ++i) {
    uint32_t pixel = 0;
    std::memcpy(&pixel, pixels + i * Bytes, Bytes);
    made.pixel[i] = pixel;
  }
  for (int b = 0; b < 4; ++b) {
    for (int i = 0; i < 256; ++i) made.plane[b][i] = static_cast<uint8_t>(made.pixel[i] >> (8 * b));
  }
  made.target_bytes = Bytes;
}

// The finished pixel of every index, made by the index converter itself, so that no kernel can
// tell a colour differently from it.
void make_index_pixels(RowConverter index_converter, int32_t target_bytes, ChannelTables& tables) {
  uint8_t indices[256];
  uint8_t pixels[256 * 4];
  for (int i = 0; i < 256; ++i) indices[i] = static_cast<uint8_t>(i);
  index_converter(indices, pixels, 256, tables);
  if (target_bytes == 1) finish_index_pixels<1>(pixels, tables.index_pixels);
  if (target_bytes == 2) finish_index_pixels<2>(pixels, tables.index_pixels);
  if (target_bytes == 4) finish_index_pixels<4>(pixels, tables.index_pixels);
}

bool channel_is(const ChannelTables& t, int c, uint32_t shift, uint32_t mask) {
  return t.channel_shift[c] == shift && t.channel_mask[c] == mask;
}

// A channel that is one whole byte of a 32-bit pixel (8 bits scale to 8 unchanged).
bool channel_is_byte(const ChannelTables& t, int c) { return t.channel_mask[c] == 0xFF && t.channel_shift[c] % 8 == 0; }

int size_column(int32_t target_bytes) { return target_bytes == 1 ? 0 : target_bytes == 2 ? 1 : 2; }

// Packed rows of 1, 2 or 4 bits onto 1, 2 or 4 bytes per pixel (every instruction set has them).
RowConverter packed_kernel(uint32_t bits, int32_t target_bytes) {
  static const RowConverter kTable[3][3] = {
      {convert_packed1_to_8, convert_packed1_to_16, convert_packed1_to_32},
      {convert_packed2_to_8, convert_packed2_to_16, convert_packed2_to_32},
      {convert_packed4_to_8, convert_packed4_to_16, convert_packed4_to_32},
  };
  const int row = bits == 1 ? 0 : bits == 2 ? 1 : bits == 4 ? 2 : -1;
  return row < 0 ? nullptr : kTable[row][size_column(target_bytes)];
}

struct RowChoice {
  RowConverter row;
  bool direct;
};

// What stands in for the generic converter of whole-byte-aligned pixels of `bits` bits: a
// kernel made for the layout of the tables, which writes exactly what `generic` writes. Vector
// kernels are taken where the CPU's instruction set has them; the look-ups in the finished
// pixels and the copies are taken everywhere.
RowChoice kernel_for(uint32_t bits, int32_t target_bytes, RowConverter generic, const ChannelTables& t) {
  const bool vectors = convert_kernels_vector();
  const auto vector = [&](RowConverter kernel) { return RowChoice{vectors ? kernel : generic, false}; };
  const bool bgr = channel_is(t, CHANNEL_RED, 16, 0xFF) && channel_is(t, CHANNEL_GREEN, 8, 0xFF) &&
                   channel_is(t, CHANNEL_BLUE, 0, 0xFF);
  switch ((bits - 1) / 8) {
    case 0:  // one index a byte
      if (target_bytes == 1) return vector(convert_index_kernel_8);
      return {target_bytes == 2 ? convert_index_kernel_16 : convert_index_kernel_32, false};
    case 1: {  // 16 bits
      if (target_bytes == 4) return vector(convert_16_kernel_32);
      const bool rgb565 = channel_is(t, CHANNEL_RED, 11, 0x1F) && channel_is(t, CHANNEL_GREEN, 5, 0x3F) &&
                          channel_is(t, CHANNEL_BLUE, 0, 0x1F);
      return rgb565 ? RowChoice{convert_copy_16, true} : vector(convert_16_kernel_16);
    }
    case 2:  // 24 bits
      if (!bgr) return {generic, false};
      return vector(target_bytes == 2 ? convert_24_bgr_to_16 : convert_24_bgr_to_32);
    default: {  // 32 bits
      if (target_bytes == 2) return vector(convert_32_kernel_16);
      const bool bytes = channel_is_byte(t, CHANNEL_RED) && channel_is_byte(t, CHANNEL_GREEN) &&
                         channel_is_byte(t, CHANNEL_BLUE) &&
                         (channel_is_byte(t, CHANNEL_ALPHA) || t.channel_mask[CHANNEL_ALPHA] == 0);
      if (!bytes) return vector(convert_32_kernel_32);
      if (bgr && channel_is(t, CHANNEL_ALPHA, 24, 0xFF)) return {convert_copy_32, true};
      return vector(convert_32_bytes_to_32);
    }
  }
}

}  // namespace

int32_t convert_plan_check(uint32_t bits, int32_t target_bytes) {
  RowConverter generic = nullptr;
  return row_converter_choose(bits, target_bytes, &generic);
}

ConvertPlan convert_plan_make(PixelSource source, int32_t target_bytes, const uint32_t (&masks)[CHANNEL_COUNT],
                              const IndexPalette& palette) {
  // The tables are made in place: the plan is large, and a load makes it once.
  ConvertPlan plan{convert_nothing, analyse_masks(masks[0], masks[1], masks[2], masks[3], palette), false};
  RowConverter generic = nullptr;
  if (row_converter_choose(source.bits, target_bytes, &generic) != ERROR_OK) return plan;
  if (source.bits <= 8) make_index_pixels(generic, target_bytes, plan.tables);
  if (source.packed) {
    if (RowConverter packed = packed_kernel(source.bits, target_bytes)) plan.row = packed;
    return plan;
  }
  const RowChoice choice = kernel_for(source.bits, target_bytes, generic, plan.tables);
  plan.row = choice.row;
  plan.direct = choice.direct;
  return plan;
}

}  // namespace bp
