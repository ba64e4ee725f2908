#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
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

// A 24-bit BMP of all 256 glyphs, 16 to a row, white on black with grey gaps: for a person to
// look at (tools/make_font.py is where the glyphs come from).
void write_glyph_sheet(const std::string& path) {
  const int cell = 10, width = 16 * cell, height = 16 * cell, row_bytes = width * 3;
  std::vector<uint8_t> pixels(static_cast<size_t>(row_bytes) * height, 0x60);
  for (int code = 0; code < 256; ++code) {
    for (int j = 0; j < 8; ++j) {
      for (int i = 0; i < 8; ++i) {
        int x = (code % 16) * cell + 1 + i, y = (code / 16) * cell + 1 + j;
        uint8_t v = (glyph(code)[j] >> i) & 1 ? 0xFF : 0x00;
        uint8_t* p = &pixels[static_cast<size_t>(height - 1 - y) * row_bytes + x * 3];
        p[0] = p[1] = p[2] = v;
      }
    }
  }
  auto u32 = [](std::vector<uint8_t>& b, uint32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
  };
  std::vector<uint8_t> file = {'B', 'M'};
  u32(file, static_cast<uint32_t>(54 + pixels.size()));
  u32(file, 0);
  u32(file, 54);
  u32(file, 40);
  u32(file, width);
  u32(file, height);
  u32(file, 1 | (24 << 16));  // planes, bits per pixel
  for (int k = 0; k < 6; ++k) u32(file, 0);
  file.insert(file.end(), pixels.begin(), pixels.end());
  test::write_file(path, file);
}

TEST(TextFont, GlyphSheetForReview) {
  // Written into the build tree, whatever folder the tests run from.
  std::string path = std::string(BP_TEST_OUTPUT_DIR) + "/text_font_glyphs.bmp";
  write_glyph_sheet(path);
  EXPECT_EQ(test::read_file(path).size(), 54u + 160u * 160u * 3u);
  std::printf("glyph sheet: %s\n", path.c_str());
}

}  // namespace
}  // namespace bp
