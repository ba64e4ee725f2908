/*
 * Hands out one shared constant font record of 8 by 8 glyphs.
 */
#include "screen/text_font.h"

namespace bp {

namespace {
const uint8_t kGlyphs[256 * 8] = {};
const TextFont kFont8x8 = {8, 8, kGlyphs};
}  // namespace

const TextFont* text_font_8x8() { return &kFont8x8; }

}  // namespace bp
