/*
 * Turns a runtime string into a bounded file name in a caller's buffer.
 */
#include "image/picture_path.h"

#include <cstring>

namespace bp {

bool picture_path_copy(const RtString* path, char (&name)[PICTURE_PATH_BUFFER]) {
  std::string_view text = string_text(path);
  size_t length = text.size() < PICTURE_PATH_BUFFER - 1 ? text.size() : PICTURE_PATH_BUFFER - 1;
  if (length) std::memcpy(name, text.data(), length);
  name[length] = 0;
  for (size_t i = 0; i < length; ++i) {
    if (name[i] == '\\') name[i] = '/';
  }
  // Also false when the first byte copied is zero.
  return name[0] != 0;
}

}  // namespace bp
