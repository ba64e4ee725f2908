// Shows a known picture at a given depth so the window tests can check the conversion of every
// pixel format, the dirty-row path and the palette path from screenshots:
//   show_pattern DEPTH [full]   (DEPTH 32, 16, 8 or 4; "full": ask for the full display)
// Stage 1: four vertical stripes, red, green, blue and white, 200 pixels wide each.
// A key, then stage 2: rows 300 to 599 turn yellow (only those rows are marked).
// A key, then for depths of 8 or less stage 3: palette entry 1 (the red stripe) becomes
// magenta through palette_apply alone, no row marked, and another key.
// Then the program ends with exit code 0. Exit code 2: the screen did not open.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/console.h"
#include "core/runtime.h"
#include "screen/graphics_screen.h"

using namespace bp;

namespace {

enum Colour { kRed, kGreen, kBlue, kWhite, kYellow };

// Palette indices 1 to 5 hold the colours on screens of 8 bits or less.
uint32_t pixel_value(int32_t depth, Colour c) {
  static const uint32_t argb[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu, 0xFFFFFF00u};
  static const uint32_t rgb565[] = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0xFFE0};
  if (depth == 32) return argb[c];
  if (depth == 16) return rgb565[c];
  return static_cast<uint32_t>(c) + 1;
}

void put(GraphicsScreen* s, int32_t x, int32_t y, uint32_t v) {
  uint8_t* p = s->framebuffer + static_cast<size_t>(y) * static_cast<size_t>(s->pitch) +
               static_cast<size_t>(x) * static_cast<size_t>(s->bytes_per_pixel);
  for (int32_t i = 0; i < s->bytes_per_pixel; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

int main(int argc, char** argv) {
  runtime_start(argc, argv, 0);
  int32_t depth = argc > 1 ? std::atoi(argv[1]) : 32;
  int32_t flags = argc > 2 && std::strcmp(argv[2], "full") == 0 ? 1 : 0;
  if (screen_open(800, 600, depth, 0, flags, 0) != 0) {
    std::fprintf(stderr, "show_pattern: the screen did not open\n");
    return 2;
  }
  GraphicsScreen* s = screen_current();

  screen_lock();
  if (s->depth <= 8) {
    // 0x00BBGGRR: red, green, blue, white, yellow.
    const uint32_t entries[] = {0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, 0x00FFFF};
    for (int i = 0; i < 5; ++i) s->device_palette[i + 1] = entries[i];
    palette_apply();
  }
  for (int32_t y = 0; y < s->height; ++y) {
    for (int32_t x = 0; x < s->width; ++x) put(s, x, y, pixel_value(s->depth, static_cast<Colour>(x / 200)));
  }
  screen_mark_rows(s, 0, s->height - 1);
  screen_unlock(1, 0);
  wait_for_key(-1);

  screen_lock();
  for (int32_t y = 300; y < s->height; ++y) {
    for (int32_t x = 0; x < s->width; ++x) put(s, x, y, pixel_value(s->depth, kYellow));
  }
  screen_mark_rows(s, 300, s->height - 1);
  screen_unlock(1, 0);
  wait_for_key(-1);

  if (s->depth <= 8) {
    screen_lock();
    s->device_palette[1] = 0xFF00FF;  // magenta
    palette_apply();
    screen_unlock(1, 0);
    wait_for_key(-1);
  }
  program_end(0);
}
