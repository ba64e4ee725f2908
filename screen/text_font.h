// The built-in 8 x 8 bitmap font with the code page 437 character set.
// Each glyph is 8 rows, top row first, one byte a row; bit 0 is the leftmost pixel.
#pragma once
#include <cstdint>

namespace bp {

struct TextFont {
  int32_t glyph_width;
  int32_t glyph_height;
  const uint8_t* glyphs;  // 256 glyphs in character code order
};

// The 8 x 8 font; the data is made available once per process.
const TextFont* text_font_8x8();

}  // namespace bp
