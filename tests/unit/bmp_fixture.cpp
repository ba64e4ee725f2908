/*
 * Builds BMP files in memory byte by byte, so that a test can also make one whose headers disagree
 * with its contents. bmp_bytes puts together the info header, palette, masks and gap first,
 * because the file header in front of them stores offsets and sizes that depend on their length.
 * bmp_rows packs pixel values separately: the caller places its result in the fields' pixels, and
 * nothing checks it against width, height or bits.
 */
#include "bmp_fixture.h"

#include "test_support.h"

namespace bp::test {

namespace {

void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// The info header, `info_size` bytes: fields past the size are written only as far as it goes.
std::vector<uint8_t> info_header(const BmpFields& f) {
  std::vector<uint8_t> h;
  put32(h, f.info_size);
  if (f.info_size == 12) {
    put16(h, static_cast<uint16_t>(f.width));
    put16(h, static_cast<uint16_t>(f.height));
    put16(h, f.planes);
    put16(h, f.bits);
    return h;
  }
  put32(h, static_cast<uint32_t>(f.width));
  // A negative height keeps its two's complement bits: -4 is stored as 0xFFFFFFFC.
  put32(h, static_cast<uint32_t>(f.height));
  put16(h, f.planes);
  put16(h, f.bits);
  put32(h, f.compression);
  put32(h, static_cast<uint32_t>(f.pixels.size()));  // image size
  put32(h, 2835);                                     // x and y resolution
  put32(h, 2835);
  put32(h, static_cast<uint32_t>(f.palette.size()));  // colours used
  put32(h, 0);                                        // important colours
  // Headers of 52 bytes and more carry the colour masks, 56 and more the alpha mask too.
  for (size_t i = 0; i < 4; ++i) {
    bool inside = f.info_size >= (i < 3 ? 52u : 56u);
    put32(h, inside && i < f.masks.size() ? f.masks[i] : 0);
  }
  // Cuts or zero-fills the 56 bytes built above: 40 drops the masks, 124 gains 68 zeros. A size
  // below 16 (12 has returned already) leaves just the size field.
  h.resize(f.info_size < 16 ? 4 : f.info_size, 0);
  return h;
}

}  // namespace

std::vector<uint8_t> bmp_bytes(const BmpFields& f) {
  std::vector<uint8_t> body = info_header(f);
  for (uint32_t entry : f.palette) {
    body.push_back(static_cast<uint8_t>(entry));
    body.push_back(static_cast<uint8_t>(entry >> 8));
    body.push_back(static_cast<uint8_t>(entry >> 16));
    if (f.info_size != 12) body.push_back(0);
  }
  // Depends on the header size alone, not on the compression; a fourth mask is dropped here.
  if (f.info_size < 52) {
    for (size_t i = 0; i < f.masks.size() && i < 3; ++i) put32(body, f.masks[i]);
  }
  body.resize(body.size() + f.gap, 0);

  std::vector<uint8_t> out;
  put16(out, f.signature);
  put32(out, static_cast<uint32_t>(14 + body.size() + f.pixels.size()));
  put32(out, 0);  // two reserved words
  // Without palette, masks or gap, a 40-byte header gives 14 + 40 = 54.
  put32(out, f.pixel_offset < 0 ? static_cast<uint32_t>(14 + body.size()) : static_cast<uint32_t>(f.pixel_offset));
  out.insert(out.end(), body.begin(), body.end());
  out.insert(out.end(), f.pixels.begin(), f.pixels.end());
  return out;
}

std::vector<uint8_t> bmp_rows(uint16_t bits, const std::vector<std::vector<uint32_t>>& rows, bool top_down) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::vector<uint32_t>& row = rows[top_down ? i : rows.size() - 1 - i];
    size_t start = out.size();
    if (bits < 8) {
      std::vector<uint8_t> packed((row.size() * bits + 7) / 8, 0);
      for (size_t x = 0; x < row.size(); ++x) {
        size_t bit = x * bits;
        // The mask keeps an oversized value out of its neighbours' bits. With 2 bits, x = 5 starts
        // at bit 10: byte 1, shifted left by 8 - 2 - 2 = 4.
        packed[bit / 8] |= static_cast<uint8_t>((row[x] & ((1u << bits) - 1)) << (8 - bits - bit % 8));
      }
      out.insert(out.end(), packed.begin(), packed.end());
    } else {
      for (uint32_t v : row) {
        for (int b = 0; b < (bits + 7) / 8; ++b) out.push_back(static_cast<uint8_t>(v >> (8 * b)));
      }
    }
    while ((out.size() - start) % 4) out.push_back(0);
  }
  return out;
}

std::string write_bmp(const std::string& path, const BmpFields& fields) {
  write_file(path, bmp_bytes(fields));
  return path;
}

}  // namespace bp::test
