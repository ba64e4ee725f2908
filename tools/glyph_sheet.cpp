// Writes the font's 256 glyphs to a 24-bit BMP, 16 to a row, white on black with grey gaps, for
// a person to look at after tools/make_font.py has made the font table again.
//   glyph_sheet OUT.bmp
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

#include "screen/text_font.h"

namespace {

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

std::vector<uint8_t> glyph_sheet(const bp::TextFont& font) {
  const int cell = 10, width = 16 * cell, height = 16 * cell, row_bytes = width * 3;
  std::vector<uint8_t> pixels(static_cast<size_t>(row_bytes) * height, 0x60);
  for (int code = 0; code < 256; ++code) {
    const uint8_t* glyph = font.glyphs + code * 8;
    for (int j = 0; j < 8; ++j) {
      for (int i = 0; i < 8; ++i) {
        int x = (code % 16) * cell + 1 + i, y = (code / 16) * cell + 1 + j;
        uint8_t v = (glyph[j] >> i) & 1 ? 0xFF : 0x00;
        // Bottom-up rows.
        uint8_t* p = &pixels[static_cast<size_t>(height - 1 - y) * row_bytes + static_cast<size_t>(x) * 3];
        p[0] = p[1] = p[2] = v;
      }
    }
  }
  std::vector<uint8_t> file = {'B', 'M'};
  put_u32(file, static_cast<uint32_t>(54 + pixels.size()));
  put_u32(file, 0);   // two reserved words
  put_u32(file, 54);  // pixel data offset
  put_u32(file, 40);  // info header size
  put_u32(file, width);
  put_u32(file, height);
  put_u32(file, 1 | (24 << 16));                // planes, bits per pixel
  for (int k = 0; k < 6; ++k) put_u32(file, 0);  // no compression, sizes and colour counts left 0
  file.insert(file.end(), pixels.begin(), pixels.end());
  return file;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: glyph_sheet OUT.bmp\n");
    return 2;
  }
  const std::vector<uint8_t> sheet = glyph_sheet(*bp::text_font_8x8());
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(sheet.data()), static_cast<std::streamsize>(sheet.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "glyph_sheet: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
