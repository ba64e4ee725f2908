// What a BMP file's headers say, read straight from its bytes and apart from the library's reader:
// once as this system reads a BMP, once as the reference decoder (stb_image 2.27) does. The
// differential target decides with these facts which disagreements are known ones.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace fuzz {

enum Channel { kRed, kGreen, kBlue, kAlpha, kChannels };

// Little-endian fields; bytes past the end read as 0, as the reference decoder reads them.
struct Bytes {
  const uint8_t* data;
  size_t size;
  uint32_t u8(size_t at) const { return at < size ? data[at] : 0; }
  uint32_t u16(size_t at) const { return u8(at) | (u8(at + 1) << 8); }
  uint32_t u32(size_t at) const { return u16(at) | (u16(at + 2) << 16); }
};

// A mask's channel as this system scales it: shift to the lowest set bit, width up to the highest.
struct MaskSpan {
  uint32_t shift = 0, width = 0;
  bool contiguous = true;
};
inline MaskSpan mask_span(uint32_t mask) {
  if (mask == 0) return {};
  MaskSpan s;
  s.shift = static_cast<uint32_t>(__builtin_ctz(mask));
  s.width = 32 - static_cast<uint32_t>(__builtin_clz(mask)) - s.shift;
  s.contiguous = static_cast<uint32_t>(__builtin_popcount(mask)) == s.width;
  return s;
}

constexpr int64_t kUnreachable = INT64_MAX;  // more bytes than any file holds

struct BmpFacts {
  bool bm = false;  // the file starts with "BM"
  int64_t size = 0;
  uint32_t info_size = 0, planes = 0, bits = 0, compression = 0, offset_field = 0;
  int64_t width = 0, height = 0;  // height as stored: negative means top-down
  bool palette = false;           // 8 bits per pixel or less

  // This system's reader.
  int64_t pixel_offset = 0;  // the stored offset, or behind the headers and the palette for 0
  uint32_t masks[kChannels] = {};
  int64_t needed = 0;  // bytes the headers, masks and rows take from the start of the file

  // The reference decoder.
  int64_t ref_palette_count = 0;  // entries it reads; it works this out from the pixel data offset
  int64_t ref_pixel_start = 0;    // where it insists 16- to 32-bit pixel data starts
  uint32_t ref_masks[kChannels] = {};

  int64_t abs_height() const { return height < 0 ? -height : height; }
  bool run_length() const { return compression == 1 || compression == 2; }
  bool ref_info_size() const {
    return info_size == 12 || info_size == 40 || info_size == 56 || info_size == 108 || info_size == 124;
  }
  // The reference decoder's own test of its masks (24-bit pixels and the standard 32-bit masks
  // take a shortcut that needs none).
  bool ref_mask_path() const {
    return bits == 16 || (bits == 32 && !(ref_masks[kRed] == 0xFF0000 && ref_masks[kGreen] == 0xFF00 &&
                                          ref_masks[kBlue] == 0xFF && ref_masks[kAlpha] == 0xFF000000));
  }
};

namespace detail {

inline int64_t palette_bytes(const BmpFacts& f) {
  return f.palette ? (int64_t{1} << f.bits) * (f.info_size == 12 ? 3 : 4) : 0;
}

// Header bytes this system's reader takes by the info header's size.
inline int64_t header_bytes(uint32_t info_size) {
  if (info_size == 12) return 26;
  if (info_size >= 56) return 70;  // 16 bytes passed over, then red, green, blue and alpha masks
  if (info_size >= 52) return 66;
  if (info_size >= 24) return 38;
  if (info_size >= 20) return 34;
  return 30;
}

// Rows as this system reads them: whole rows of 8 bits and more; 1-, 2- and 4-bit rows whose
// last one may lack its pad bytes. kUnreachable where the reader refuses the sizes.
inline int64_t row_bytes(const BmpFacts& f) {
  if (f.width <= 0 || f.height == 0 || f.bits == 0 || f.bits > 32) return 0;
  int64_t h = f.abs_height();
  int64_t row = ((int64_t{f.bits} + 7) / 8 * f.width + 3) & ~int64_t{3};
  if (row > INT32_MAX || row * h > int64_t{UINT32_MAX}) return kUnreachable;
  if (f.bits >= 8) return row * h;
  int64_t packed = (f.width * f.bits + 7) / 8;
  return ((packed + 3) & ~int64_t{3}) * (h - 1) + packed;
}

inline void our_masks(const Bytes& b, BmpFacts& f) {
  static constexpr uint32_t k888[kChannels] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
  static constexpr uint32_t k555[kChannels] = {0x7C00, 0x3E0, 0x1F, 0};
  const uint32_t* fixed = f.bits > 16 ? k888 : k555;
  for (int c = 0; c < kChannels; ++c) f.masks[c] = fixed[c];
  if (f.compression != 3) return;
  if (f.info_size >= 52) {  // inside the header: red, green, blue, and alpha from 56 bytes on
    for (int c = 0; c < kChannels; ++c) {
      f.masks[c] = c == kAlpha && f.info_size < 56 ? 0 : b.u32(static_cast<size_t>(54 + 4 * c));
    }
  } else {  // behind the header and the palette
    int64_t at = 14 + int64_t{f.info_size} + palette_bytes(f);
    for (int c = 0; c < 3; ++c) f.masks[c] = b.u32(static_cast<size_t>(at + 4 * c));
    f.masks[kAlpha] = 0;
  }
}

inline void reference_view(const Bytes& b, BmpFacts& f) {
  // Its fields are ints; in 64 bits here, which gives its results for the sizes it accepts.
  int64_t offset = static_cast<int32_t>(f.offset_field);
  int64_t hsz = static_cast<int32_t>(f.info_size);
  if (f.info_size == 12) {
    // It subtracts 24 for the 26 bytes of headers: 4 palette entries fewer than there are.
    if (f.bits < 24) f.ref_palette_count = (offset - 14 - 24) / 3;
  } else if (f.bits < 16) {
    f.ref_palette_count = (offset - 14 - hsz) >> 2;
  }
  bool masks_behind = f.compression == 3 && (hsz == 40 || hsz == 56) && (f.bits == 16 || f.bits == 32);
  f.ref_pixel_start = 14 + hsz + (masks_behind ? 12 : 0);

  uint32_t* m = f.ref_masks;
  if (hsz == 108 || hsz == 124) {
    for (int c = 0; c < kChannels; ++c) m[c] = b.u32(static_cast<size_t>(54 + 4 * c));
  } else if (masks_behind) {
    for (int c = 0; c < 3; ++c) m[c] = b.u32(static_cast<size_t>(14 + hsz + 4 * c));
  }
  if (f.compression == 0 && hsz != 12) {  // defaults replace what a V4/V5 header says
    if (f.bits == 16) {
      m[kRed] = 0x7C00, m[kGreen] = 0x3E0, m[kBlue] = 0x1F;  // alpha keeps the header's mask
    } else if (f.bits == 32) {
      m[kRed] = 0xFF0000, m[kGreen] = 0xFF00, m[kBlue] = 0xFF, m[kAlpha] = 0xFF000000;
    }
  }
}

}  // namespace detail

inline BmpFacts bmp_facts(const uint8_t* data, size_t size) {
  const Bytes b{data, size};
  BmpFacts f;
  f.size = static_cast<int64_t>(size);
  f.bm = size >= 2 && data[0] == 'B' && data[1] == 'M';
  f.offset_field = b.u32(10);
  f.info_size = b.u32(14);
  if (f.info_size == 12) {
    f.width = b.u16(18), f.height = b.u16(20), f.planes = b.u16(22), f.bits = b.u16(24);
  } else {
    f.width = static_cast<int32_t>(b.u32(18)), f.height = static_cast<int32_t>(b.u32(22));
    f.planes = b.u16(26), f.bits = b.u16(28);
    if (f.info_size >= 20) f.compression = b.u32(30);
  }
  f.palette = f.bits <= 8;
  f.pixel_offset = f.offset_field ? int64_t{f.offset_field} : 14 + int64_t{f.info_size} + detail::palette_bytes(f);
  detail::our_masks(b, f);
  detail::reference_view(b, f);

  f.needed = detail::header_bytes(f.info_size);
  if (f.compression == 3 && f.info_size < 52) {
    f.needed = std::max(f.needed, 14 + int64_t{f.info_size} + detail::palette_bytes(f) + 12);
  }
  if (!f.run_length()) {
    int64_t rows = detail::row_bytes(f);
    f.needed = rows == kUnreachable ? kUnreachable : std::max(f.needed, f.pixel_offset + rows);
  }
  return f;
}

}  // namespace fuzz
