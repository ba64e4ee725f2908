// Fields of a fixed byte order in headers and files, read and written a byte at a time so that
// neither the host's order nor the field's alignment matters.
#pragma once
#include <cstddef>
#include <cstdint>

namespace bp {

inline uint16_t load_le16(const void* p, size_t offset = 0) {
  const auto* b = static_cast<const uint8_t*>(p) + offset;
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
inline uint32_t load_le32(const void* p, size_t offset = 0) {
  const auto* b = static_cast<const uint8_t*>(p) + offset;
  return uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
}
inline void store_le16(void* p, uint32_t v) {
  auto* b = static_cast<uint8_t*>(p);
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
}
inline void store_le32(void* p, uint32_t v) {
  auto* b = static_cast<uint8_t*>(p);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}

// PNG's fields are big-endian.
inline uint32_t load_be32(const void* p, size_t offset = 0) {
  const auto* b = static_cast<const uint8_t*>(p) + offset;
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

}  // namespace bp
