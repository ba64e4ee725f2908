// PNG inputs for the fuzz targets: a mutated chunk almost never keeps a matching CRC, and libspng
// refuses it before decoding anything, so the targets also decode a copy whose CRCs are made right.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace fuzz {

inline bool is_png(const uint8_t* data, size_t size) {
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return size >= 8 && std::memcmp(data, kSignature, 8) == 0;
}

// A chunk's length field: 4 bytes, big-endian.
inline size_t chunk_length(const uint8_t* p) {
  return (size_t{p[0]} << 24) | (size_t{p[1]} << 16) | (size_t{p[2]} << 8) | p[3];
}

inline uint32_t png_crc(const uint8_t* data, size_t size) {
  static const auto table = [] {
    std::vector<uint32_t> t(256);
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// The input with the CRC of every whole chunk set to what its type and data give; a cut last
// chunk stays cut.
inline std::vector<uint8_t> png_with_crcs(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out(data, data + size);
  for (size_t at = 8; at + 12 <= out.size();) {
    const size_t length = chunk_length(&out[at]);
    if (length > out.size() - at - 12) break;
    const uint32_t crc = png_crc(&out[at + 4], length + 4);
    for (int i = 0; i < 4; ++i) out[at + 8 + length + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    at += 12 + length;
  }
  return out;
}

// Whether a grey or RGB picture's tRNS key holds a sample its bit depth cannot hold. Such a key
// matches no pixel for libspng, while stb_image cuts it to 8 bits and may match: the file is
// outside the format, so neither answer is the right one.
inline bool png_key_out_of_range(const std::vector<uint8_t>& png) {
  if (png.size() < 33) return false;
  const uint8_t depth = png[24], colour_type = png[25];
  if ((colour_type != 0 && colour_type != 2) || depth >= 16) return false;
  for (size_t at = 8; at + 12 <= png.size();) {
    const size_t length = chunk_length(&png[at]);
    if (length > png.size() - at - 12) return false;
    if (std::memcmp(&png[at + 4], "tRNS", 4) == 0) {
      for (size_t i = 0; i + 1 < length; i += 2) {
        if (((size_t{png[at + 8 + i]} << 8) | png[at + 9 + i]) >> depth) return true;
      }
      return false;
    }
    at += 12 + length;
  }
  return false;
}

// Whether a chunk before IEND claims more bytes than the input has left. stb_image reserves an
// IDAT chunk's claimed length before reading it (up to 2^31 bytes for a bogus length) and then
// refuses the file as cut, so such a file has no answer of stb_image's to compare with.
inline bool png_chunk_cut(const std::vector<uint8_t>& png) {
  for (size_t at = 8; at + 8 <= png.size();) {
    const size_t length = chunk_length(&png[at]);
    if (std::memcmp(&png[at + 4], "IEND", 4) == 0) return false;
    if (png.size() - at < 12 || length > png.size() - at - 12) return true;
    at += 12 + length;
  }
  return false;
}

}  // namespace fuzz
