#include "app/quote_name.h"

#include <cstdint>
#include <cstdio>

namespace bp {

namespace {

// Length of the printable UTF-8 character at s[i], or 0 when the byte there must be escaped:
// an ASCII or C1 control, a byte that starts no well-formed character, a cut sequence, or a
// character that reorders the text around it (the bidirectional marks, embeddings, overrides and
// isolates), which would show a name other than the one the file has.
size_t printable_at(std::string_view s, size_t i) {
  auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t b = byte(i);
  if (b >= 0x20 && b < 0x7F) return 1;
  size_t length = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
  if (length == 0 || i + length > s.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  }
  uint8_t second = byte(i + 1);
  if (b == 0xC2 && second < 0xA0) return 0;                         // C1 controls
  if ((b == 0xE0 && second < 0xA0) || (b == 0xF0 && second < 0x90)) return 0;  // overlong
  if ((b == 0xED && second >= 0xA0) || (b == 0xF4 && second >= 0x90)) return 0;  // surrogates, past U+10FFFF
  // The characters that reorder text: U+061C, U+200E and U+200F, U+202A to U+202E, U+2066 to U+2069.
  const uint8_t third = length == 3 ? byte(i + 2) : 0;
  if (b == 0xD8 && second == 0x9C) return 0;
  if (b == 0xE2 && second == 0x80 && (third == 0x8E || third == 0x8F || (third >= 0xAA && third <= 0xAE))) return 0;
  if (b == 0xE2 && second == 0x81 && third >= 0xA6 && third <= 0xA9) return 0;
  return length;
}

}  // namespace

std::string quote_name(std::string_view name) {
  bool plain = true;
  for (size_t i = 0; i < name.size() && plain;) {
    size_t n = printable_at(name, i);
    plain = n > 0;
    i += n;
  }
  if (plain) return name.empty() ? "''" : std::string(name);  // an empty name shows as one
  std::string out = "$'";
  for (size_t i = 0; i < name.size();) {
    size_t n = printable_at(name, i);
    if (n > 0) {
      if (name[i] == '\'' || name[i] == '\\') out += '\\';
      out.append(name.substr(i, n));
      i += n;
      continue;
    }
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\%03o", static_cast<uint8_t>(name[i]));
    out += escape;
    ++i;
  }
  return out + "'";
}

}  // namespace bp
