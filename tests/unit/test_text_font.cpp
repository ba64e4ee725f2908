// The 8 x 8 font: its size, its bit order, some glyphs by their rows, and no two glyphs alike.
// tools/glyph_sheet draws all 256 into a BMP for a person to look at.
#include <set>
#include <vector>

#include "screen/text_font.h"
#include "test_support.h"

namespace bp {
namespace {

const uint8_t* glyph(int code) { return text_font_8x8()->glyphs + code * 8; }

TEST(TextFont, IsEightByEightWithTheLeftmostPixelInBitZero) {
  const TextFont* f = text_font_8x8();
  EXPECT_EQ(f->glyph_width, 8);
  EXPECT_EQ(f->glyph_height, 8);
  struct Case {
    int code;
    uint8_t rows[8];
  } cases[] = {
      {0x00, {0, 0, 0, 0, 0, 0, 0, 0}},
      {0x20, {0, 0, 0, 0, 0, 0, 0, 0}},
      {0xFF, {0, 0, 0, 0, 0, 0, 0, 0}},
      {0xDB, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},           // full block
      {0xDD, {0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F}},           // left half
      {0xDE, {0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0}},           // right half
      {0xDC, {0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},           // lower half
      {0xC4, {0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00}},           // single horizontal line
      {0xCD, {0x00, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00}},           // double horizontal line
      {0xBA, {0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66}},           // double vertical line
      {0x10, {0x01, 0x07, 0x1F, 0x7F, 0x1F, 0x07, 0x01, 0x00}},           // right-pointing triangle
  };
  for (const Case& c : cases) {
    for (int j = 0; j < 8; ++j) EXPECT_EQ(glyph(c.code)[j], c.rows[j]) << "code " << c.code << " row " << j;
  }
}

TEST(TextFont, EveryPrintableCharacterHasItsOwnGlyph) {
  std::set<std::vector<uint8_t>> seen;
  for (int code = 1; code < 256; ++code) {
    std::vector<uint8_t> rows(glyph(code), glyph(code) + 8);
    if (code == 0x20 || code == 0xFF) continue;  // the blanks
    EXPECT_NE(rows, std::vector<uint8_t>(8, 0)) << "code " << code << " is blank";
    EXPECT_TRUE(seen.insert(rows).second) << "code " << code << " repeats another glyph";
  }
}

}  // namespace
}  // namespace bp
