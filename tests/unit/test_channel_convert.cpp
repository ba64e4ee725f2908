/*
 * Checks how colour masks are split into shift, width and moved mask, and how rows of pixels are
 * converted with the result. Most tests take the same path: analyse_masks builds the tables,
 * row_converter_choose picks a function for a source depth and target size, the function converts
 * a row, and fetch reads the bytes back for comparison. Expected values come from a table of bit
 * patterns, from a slow routine that works one channel at a time, or from fixed samples. Index
 * converters also need the palette of an open screen, so their tests use the screen fixture.
 */
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/runtime_error.h"
#include "image/channel_convert.h"
#include "screen/picture_screen.h"
#include "test_support.h"

namespace bp {
namespace {

using test::ScreenTest;

// The width runs from the lowest to the highest set bit, gaps included: 0x0F0F has eight set bits
// but counts as 12 wide. The moved mask is the mask shifted down by its shift, so 0x01FFFF80 gives
// shift 7, width 18 and 0x3FFFF. An empty mask gives zero for all three.
struct MaskCase {
  uint32_t mask, shift, bits, moved;
};

TEST(AnalyseMasks, ShiftBitsAndMovedMaskPerChannel) {
  const MaskCase cases[] = {
      {0, 0, 0, 0},           {0x7C00, 10, 5, 0x1F},   {0x3E0, 5, 5, 0x1F},   {0x1F, 0, 5, 0x1F},
      {0xFF0000, 16, 8, 0xFF}, {0xFF000000, 24, 8, 0xFF}, {0x0F0F, 0, 12, 0x0F0F}, {0x1, 0, 1, 1},
      {0x80000000, 31, 1, 1}, {0xFFFFFFFF, 0, 32, 0xFFFFFFFF}, {0x01FFFF80, 7, 18, 0x3FFFF},
  };
  for (const MaskCase& c : cases) {
    for (int channel = 0; channel < CHANNEL_COUNT; ++channel) {
      // The other three channels hold different one-bit masks, so each case is tried in every
      // position beside channels that are not empty.
      uint32_t m[4] = {0x1, 0x2, 0x4, 0x8};
      m[channel] = c.mask;
      ChannelTables t = analyse_masks(m[0], m[1], m[2], m[3]);
      EXPECT_EQ(t.channel_shift[channel], c.shift) << std::hex << c.mask;
      EXPECT_EQ(t.channel_bits[channel], c.bits) << std::hex << c.mask;
      EXPECT_EQ(t.channel_mask[channel], c.moved) << std::hex << c.mask;
    }
  }
}

// The bit patterns a channel of n bits (a = its top bit) takes in 5, 6 and 8 bits; "top" means
// the channel's top bits.
struct PatternRow {
  // Width of the source channel in bits. A pattern's letters must stay within the first n letters,
  // since each one names a bit counted down from the top.
  uint32_t n;
  const char* to5;
  const char* to6;
  const char* to8;
};
// Narrow channels are not all widened by repeating their bits. Three bits 101 become 10110 in five
// bits (abcab) but 10100000 in eight (abc00000), so a full 3-bit channel reaches only 0xE0. One
// and two bits are padded with zeros throughout, while four or more repeat from the top.
const PatternRow kPatterns[] = {
    {1, "a0000", "a00000", "a0000000"}, {2, "ab000", "ab0000", "ab000000"}, {3, "abcab", "abcabc", "abc00000"},
    {4, "abcda", "abcdab", "abcdabcd"}, {5, "abcde", "abcdea", "abcdeabc"}, {6, "top", "abcdef", "abcdefab"},
    {7, "top", "top", "abcdefga"},      {8, "top", "top", "abcdefgh"},      {9, "top", "top", "top"},
    {12, "top", "top", "top"},          {32, "top", "top", "top"},
};

uint32_t from_pattern(const char* pattern, uint32_t v, uint32_t n, uint32_t target_bits) {
  // Needs n to be at least target_bits, or the unsigned shift count would wrap. The table keeps to
  // this by using "top" only for channels wider than the target.
  if (std::string(pattern) == "top") return v >> (n - target_bits);
  uint32_t out = 0;
  for (const char* p = pattern; *p; ++p) {
    // Letter a picks bit n - 1, b the one below it, and so on. With n = 4 and v = 1010, the
    // pattern abcdabcd gives 10101010, or 0xAA.
    uint32_t bit = *p == '0' ? 0 : (v >> (n - 1 - static_cast<uint32_t>(*p - 'a'))) & 1;
    out = (out << 1) | bit;
  }
  return out;
}

uint32_t fetch(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  // The lowest byte comes first, so 0x34, 0x12 reads as 0x1234. Bytes that are not read stay zero,
  // which makes a mask above a short pixel yield an empty channel. Four bytes is the limit, as a
  // fifth would shift by 32.
  for (int b = 0; b < bytes; ++b) v |= uint32_t{p[b]} << (8 * b);
  return v;
}

// A channel value v of n bits as the pattern table widens or narrows it to target_bits; channels
// wider than 8 bits keep their top bits.
uint32_t scaled(uint32_t v, uint32_t n, uint32_t target_bits) {
  // A channel without a mask has no row in the table, and the final shift would wrap for it, so it
  // is settled first.
  if (n == 0) return 0;
  for (const PatternRow& row : kPatterns) {
    if (row.n == n) {
      const char* pattern = target_bits == 5 ? row.to5 : target_bits == 6 ? row.to6 : row.to8;
      return from_pattern(pattern, v, n, target_bits);
    }
  }
  // Reached only by widths the table leaves out, such as 10. All of those exceed 8 bits, so the
  // shift count stays positive: ten bits 0x3FF shifted by 2 give 0xFF.
  return v >> (n - target_bits);
}

// One channel of n bits at the bottom of a 32-bit pixel, given as red and green, through the
// generic converters onto 5-6-5 (red 5 bits, green 6) and onto 4 bytes (8 bits each).
TEST(ScaleChannel, ConvertersFollowTheBitPatternTable) {
  RowConverter to16 = nullptr, to32 = nullptr;
  ASSERT_EQ(row_converter_choose(32, 2, &to16), ERROR_OK);
  ASSERT_EQ(row_converter_choose(32, 4, &to32), ERROR_OK);
  // A fixed seed gives the same values on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (const PatternRow& row : kPatterns) {
    // Shifting a 32-bit one by 32 is undefined in C++, so the full width gets its mask directly.
    const uint32_t mask = row.n >= 32 ? 0xFFFFFFFFu : (1u << row.n) - 1;
    // Red and green share one mask, so a single 5-6-5 pixel shows the same value scaled to both
    // five and six bits.
    ChannelTables tables = analyse_masks(mask, mask, 0, 0);
    for (int i = 0; i < 300; ++i) {
      uint32_t v = static_cast<uint32_t>(random()) & mask;
      if (i == 0) v = mask;  // all ones
      const uint8_t source[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                                 static_cast<uint8_t>(v >> 24)};
      uint8_t target[4] = {};
      to16(source, target, 1, tables);
      const uint32_t p16 = fetch(target, 2);
      EXPECT_EQ(p16 >> 11, scaled(v, row.n, 5)) << row.n << " " << v;
      EXPECT_EQ((p16 >> 5) & 0x3F, scaled(v, row.n, 6)) << row.n << " " << v;
      to32(source, target, 1, tables);
      const uint32_t p32 = fetch(target, 4);
      EXPECT_EQ((p32 >> 16) & 0xFF, scaled(v, row.n, 8)) << row.n << " " << v;
      EXPECT_EQ((p32 >> 8) & 0xFF, scaled(v, row.n, 8)) << row.n << " " << v;
    }
  }
}

// The mask goes in as red, so expected8 is looked for in bits 16 to 23 of the target. Mask 0xF0
// with pixel 0xA0 gives the four bits 1010, which repeat to 0xAA; mask 0x0F0F with 0x0A05 is 12
// bits wide and keeps its top eight, 0xA0.
struct ChannelCase {
  uint32_t mask, pixel, expected8;
};

TEST(ScaleChannel, SingleMasksIntoEightBits) {
  const ChannelCase cases[] = {
      {0xF0, 0xA0, 0xAA}, {0xC0, 0xC0, 0xC0}, {0x1, 1, 0x80}, {0x0F0F, 0x0A05, 0xA0}, {0, 0xFFFF, 0},
  };
  RowConverter to32 = nullptr;
  ASSERT_EQ(row_converter_choose(32, 4, &to32), ERROR_OK);
  for (const ChannelCase& c : cases) {
    ChannelTables tables = analyse_masks(c.mask, 0, 0, 0);
    const uint8_t source[4] = {static_cast<uint8_t>(c.pixel), static_cast<uint8_t>(c.pixel >> 8), 0, 0};
    uint8_t target[4] = {};
    to32(source, target, 1, tables);
    EXPECT_EQ((fetch(target, 4) >> 16) & 0xFF, c.expected8) << std::hex << c.mask;
  }
}

// --- the converters against a plain per-pixel routine ---------------------------------------

uint32_t channel(uint32_t pixel, const ChannelTables& t, int c, uint32_t target_bits) {
  // The shift comes before the mask because channel_mask is already moved down to bit 0. Shift and
  // mask are taken from analyse_masks itself, so this reference relies on the AnalyseMasks test
  // for them.
  return scaled((pixel >> t.channel_shift[c]) & t.channel_mask[c], t.channel_bits[c], target_bits);
}

// What one target pixel must be, worked out one channel at a time.
uint32_t reference_pixel(const uint8_t* source, int source_bytes, int target_bytes, const ChannelTables& t,
                         const GraphicsScreen* screen) {
  if (source_bytes == 1) {
    // Palette entries hold red in the low byte and blue in the third, the reverse of the target
    // pixel, hence the regrouping. For a one-byte target the colour is not used at all: the index
    // passes through, cut to the screen's colour bits.
    uint32_t e = screen->device_palette[source[0]];
    uint32_t r = e & 0xFF, g = (e >> 8) & 0xFF, b = (e >> 16) & 0xFF;
    if (target_bytes == 1) return source[0] & screen->colour_mask & 0xFF;
    if (target_bytes == 2) return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    return 0xFF000000u | (r << 16) | (g << 8) | b;
  }
  uint32_t p = fetch(source, source_bytes);
  if (target_bytes == 2) return (channel(p, t, 0, 5) << 11) | (channel(p, t, 1, 6) << 5) | channel(p, t, 2, 5);
  // Only 4-byte sources take alpha from their mask, and there an empty mask gives alpha 0, not
  // opaque. Shorter sources always come out opaque.
  uint32_t alpha = source_bytes == 4 ? channel(p, t, 3, 8) << 24 : 0xFF000000u;
  return alpha | (channel(p, t, 0, 8) << 16) | (channel(p, t, 1, 8) << 8) | channel(p, t, 2, 8);
}

struct TableEntry {
  uint32_t bits;
  int32_t target_bytes;
  int source_bytes;
};
// Sources of more than one byte have no one-byte target here, because row_converter_choose refuses
// that pairing.
const TableEntry kEntries[] = {
    {8, 1, 1}, {8, 2, 1}, {8, 4, 1}, {16, 2, 2}, {16, 4, 2}, {24, 2, 3}, {24, 4, 3}, {32, 2, 4}, {32, 4, 4},
};
// Each set is red, green, blue, alpha. Besides common layouts there are channels out of order,
// very narrow ones, a mask with a gap and an empty green. Every set runs with every source size,
// so some masks reach past the pixel's own bits.
const uint32_t kMaskSets[][4] = {
    {0x7C00, 0x3E0, 0x1F, 0},
    {0xF800, 0x7E0, 0x1F, 0},
    {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000},
    {0x30, 0xE, 0x1, 0xF000},
    {0xFF000000, 0xFF0, 0xFF0000, 0},
    {0x0F0F, 0, 0xFF0000, 0x8000},
};

TEST_F(ScreenTest, EveryConverterMatchesThePlainRoutineOverWidthsOneToNine) {
  GraphicsScreen* screen = screen_current();
  std::mt19937 random(11);
  // Entries use only their low 24 bits, one byte per colour.
  for (uint32_t& e : screen->device_palette) e = random() & 0xFFFFFF;
  for (const TableEntry& entry : kEntries) {
    RowConverter converter = nullptr;
    ASSERT_EQ(row_converter_choose(entry.bits, entry.target_bytes, &converter), ERROR_OK);
    for (const auto& masks : kMaskSets) {
      ChannelTables tables = analyse_masks(masks[0], masks[1], masks[2], masks[3], screen_index_palette(screen));
      // Widths one to nine take in short rows as well as odd and even ones, so a converter that
      // handles several pixels at a time also has to get its leftovers right.
      for (int32_t width = 1; width <= 9; ++width) {
        std::vector<uint8_t> source(static_cast<size_t>(width * entry.source_bytes));
        for (uint8_t& b : source) b = static_cast<uint8_t>(random());
        // Guard bytes around the row: nothing before it or past its width may change.
        std::vector<uint8_t> target(static_cast<size_t>((width + 2) * entry.target_bytes), 0xA5);
        // The row starts one pixel into the buffer, which leaves one guard pixel on each side. For
        // width 3 and 4-byte pixels the buffer has 20 bytes and the converter may write bytes 4 to
        // 15 only.
        converter(source.data(), target.data() + entry.target_bytes, width, tables);
        for (size_t b = 0; b < static_cast<size_t>(entry.target_bytes); ++b) {
          ASSERT_EQ(target[b], 0xA5);
          ASSERT_EQ(target[target.size() - 1 - b], 0xA5);
        }
        for (int32_t x = 0; x < width; ++x) {
          uint32_t want = reference_pixel(&source[static_cast<size_t>(x * entry.source_bytes)], entry.source_bytes,
                                          entry.target_bytes, tables, screen);
          ASSERT_EQ(fetch(&target[static_cast<size_t>((x + 1) * entry.target_bytes)], entry.target_bytes), want)
              << entry.bits << "->" << entry.target_bytes << " width " << width << " x " << x;
        }
      }
    }
  }
}

TEST_F(ScreenTest, ConverterWithCountZeroOrShortCountLeavesTheRestAlone) {
  ChannelTables tables = analyse_masks(0xFF0000, 0xFF00, 0xFF, 0xFF000000);
  const uint8_t source[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  for (const TableEntry& entry : kEntries) {
    RowConverter converter = nullptr;
    ASSERT_EQ(row_converter_choose(entry.bits, entry.target_bytes, &converter), ERROR_OK);
    std::vector<uint8_t> target(12, 0x5A);
    // A count of zero must write nothing, not even a first pixel. The same buffer then takes one
    // pixel, and everything after that pixel has to keep its fill value.
    converter(source, target.data(), 0, tables);
    EXPECT_EQ(target, std::vector<uint8_t>(12, 0x5A));
    converter(source, target.data(), 1, tables);
    for (size_t b = static_cast<size_t>(entry.target_bytes); b < 12; ++b) EXPECT_EQ(target[b], 0x5A);
  }
}

// One source pixel with its result in both target sizes. In 5-5-5, bytes 0x00, 0x40 read as
// 0x4000, so red is 16: placed at bit 11 it gives 0x8000, and widened from 10000 to 10000100 it
// gives 0x84, hence 0xFF840000.
struct PixelCase {
  uint32_t masks[4];
  uint32_t bits;
  std::vector<uint8_t> source;
  uint32_t to16, to32;
};

TEST_F(ScreenTest, MaskConvertersGiveKnownPixelsForSampleMasks) {
  const PixelCase cases[] = {
      {{0x7C00, 0x3E0, 0x1F, 0}, 16, {0xFF, 0x7F}, 0xFFFF, 0xFFFFFFFF},
      {{0x7C00, 0x3E0, 0x1F, 0}, 16, {0x00, 0x40}, 0x8000, 0xFF840000},
      {{0x7C00, 0x3E0, 0x1F, 0}, 16, {0x1F, 0x00}, 0x001F, 0xFF0000FF},
      {{0xF800, 0x7E0, 0x1F, 0}, 16, {0x34, 0x12}, 0x1234, 0xFF1045A5},
      {{0xF800, 0x7E0, 0x1F, 0}, 16, {0x10, 0x84}, 0x8410, 0xFF848284},
      {{0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 24, {0x10, 0x80, 0xFF}, 0xFC02, 0xFFFF8010},
      {{0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 32, {0x33, 0x22, 0x11, 0x80}, 0x1106, 0x80112233},
      {{0xFF0000, 0xFF00, 0xFF, 0}, 32, {0x33, 0x22, 0x11, 0x80}, 0x1106, 0x00112233},
      {{0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}, 32, {0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFF, 0xC0FFFFFF},
      {{0xFF0000, 0xFF00, 0xFF, 0}, 16, {0xFF, 0xFF}, 0x07FF, 0xFF00FFFF},  // red mask above 16 bits
  };
  for (const PixelCase& c : cases) {
    ChannelTables t = analyse_masks(c.masks[0], c.masks[1], c.masks[2], c.masks[3]);
    RowConverter to16 = nullptr, to32 = nullptr;
    ASSERT_EQ(row_converter_choose(c.bits, 2, &to16), ERROR_OK);
    ASSERT_EQ(row_converter_choose(c.bits, 4, &to32), ERROR_OK);
    // Left without initial values, so the converters have to write every byte that fetch then
    // reads.
    uint8_t out16[2], out32[4];
    to16(c.source.data(), out16, 1, t);
    to32(c.source.data(), out32, 1, t);
    EXPECT_EQ(fetch(out16, 2), c.to16) << c.bits << " " << std::hex << c.to32;
    EXPECT_EQ(fetch(out32, 4), c.to32) << c.bits << " " << std::hex << c.to32;
  }
}

TEST_F(ScreenTest, IndexConvertersLookUpTheDevicePalette) {
  GraphicsScreen* screen = screen_current();
  // Red is 0xFF, green 0x80 and blue 0x10 in this entry. In 5-6-5 that makes 31, 32 and 2, packed
  // as 0xFC02; in four bytes it becomes 0xFFFF8010.
  screen->device_palette[200] = 0x001080FF;
  const uint8_t index = 200;
  ChannelTables none = analyse_masks(0, 0, 0, 0, screen_index_palette(screen));
  uint8_t out8 = 0, out16[2], out32[4];
  convert_index_to_8(&index, &out8, 1, none);
  convert_index_to_16(&index, out16, 1, none);
  convert_index_to_32(&index, out32, 1, none);
  EXPECT_EQ(out8, 200);
  EXPECT_EQ(fetch(out16, 2), 0xFC02u);
  EXPECT_EQ(fetch(out32, 4), 0xFFFF8010u);
}

TEST_F(ScreenTest, IndexToEightCutsToTheScreensColourBits) {
  for (int32_t depth : {8, 4, 32}) {
    // The fixture has a screen open already, and each round leaves one behind, so it is closed
    // before the next depth is opened.
    screen_close();
    open_screen(64, 48, depth);
    const uint8_t indices[3] = {0x00, 0x1F, 0xF3};
    uint8_t out[3] = {};
    convert_index_to_8(indices, out, 3, analyse_masks(0, 0, 0, 0, screen_index_palette(screen_current())));
    // At depth 4 only the low four bits survive, so 0x1F becomes 0x0F and 0xF3 becomes 0x03. A
    // 32-bit screen still keeps all eight bits of an index.
    uint8_t keep = depth == 4 ? 0x0F : 0xFF;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], indices[i] & keep) << depth;
  }
}

TEST(RowConverterChoose, SelectionTableAndRefusals) {
  struct Case {
    uint32_t bits;
    int32_t bytes;
    int32_t error;
    RowConverter converter;
  };
  // Depths are grouped by the bytes they need, so 9 bits take the 16-bit converter and 17 the
  // 24-bit one. The depth is judged before the target: 40 bits into one byte is a file error,
  // although one byte would also be refused for a valid deep source. A valid depth with an
  // unsupported target is an illegal call.
  const Case cases[] = {
      {1, 1, ERROR_OK, convert_index_to_8},   {4, 2, ERROR_OK, convert_index_to_16},
      {8, 4, ERROR_OK, convert_index_to_32},  {9, 2, ERROR_OK, convert_16_to_16},
      {16, 4, ERROR_OK, convert_16_to_32},    {17, 2, ERROR_OK, convert_24_to_16},
      {24, 4, ERROR_OK, convert_24_to_32},    {25, 2, ERROR_OK, convert_32_to_16},
      {32, 4, ERROR_OK, convert_32_to_32},    {16, 1, ERROR_ILLEGAL_FUNCTION_CALL, nullptr},
      {24, 1, ERROR_ILLEGAL_FUNCTION_CALL, nullptr}, {32, 1, ERROR_ILLEGAL_FUNCTION_CALL, nullptr},
      {33, 4, ERROR_FILE_IO, nullptr},        {40, 1, ERROR_FILE_IO, nullptr},
      {30000, 3, ERROR_FILE_IO, nullptr},     {0, 4, ERROR_FILE_IO, nullptr},
      {8, 3, ERROR_ILLEGAL_FUNCTION_CALL, nullptr}, {24, 0, ERROR_ILLEGAL_FUNCTION_CALL, nullptr},
  };
  for (const Case& c : cases) {
    RowConverter chosen = nullptr;
    EXPECT_EQ(row_converter_choose(c.bits, c.bytes, &chosen), c.error) << c.bits << " bits, " << c.bytes;
    // Compares function addresses, so the exact converter is checked and not only the success.
    // After a refusal the pointer has to be null.
    EXPECT_EQ(chosen, c.converter) << c.bits << " bits, " << c.bytes;
  }
}

}  // namespace
}  // namespace bp
