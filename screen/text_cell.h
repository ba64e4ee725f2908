// One cell of the screen's text grid: the character drawn there and its colours.
#pragma once
#include <cstdint>

namespace bp {

struct TextCell {
  uint16_t character;
  uint32_t fg_colour;
  uint32_t bg_colour;
};

}  // namespace bp
