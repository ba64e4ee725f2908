// The drawing thread and the presentation thread at work together, for the ThreadSanitizer
// build: three rounds (32, 8 and 16 bits), each opening the real window, drawing moving bands
// and marking their rows from the main thread (on 8 bits also changing the palette) while the
// presentation thread shows them and stores the keys the test sends; a round ends after three
// keys. Opening the next round closes the window before (presentation thread stopped and
// joined), the last is closed by screen_close. Exit 0 when every round got its keys; 1 when a
// round's window did not open or no keys came within 60 s.
#include <chrono>
#include <cstdio>

#include "core/runtime.h"
#include "platform/console.h"
#include "screen/graphics_screen.h"
#include "screen/key_buffer.h"

using namespace bp;

namespace {

void draw_band(GraphicsScreen* s, int32_t frame) {
  int32_t band = 16;
  int32_t top = (frame * 4) % (s->height - band);
  uint32_t colour = static_cast<uint32_t>(frame) * 0x01030507u;
  for (int32_t y = top; y < top + band; ++y) {
    uint8_t* row = s->framebuffer + static_cast<size_t>(y) * static_cast<size_t>(s->pitch);
    for (int32_t x = 0; x < s->width; ++x) {
      for (int32_t i = 0; i < s->bytes_per_pixel; ++i) {
        row[x * s->bytes_per_pixel + i] = static_cast<uint8_t>(colour >> (8 * i));
      }
    }
  }
  screen_mark_rows(s, top, top + band - 1);
}

}  // namespace

int main(int argc, char** argv) {
  runtime_start(argc, argv, 0);
  const int32_t depths[] = {32, 8, 16};
  for (int32_t depth : depths) {
    if (screen_open(640, 480, depth, 0, 0, 0) != 0) {
      std::fprintf(stderr, "window_stress: the %d-bit screen did not open\n", depth);
      return 1;
    }
    std::printf("window_stress: %d-bit window open\n", depth);
    std::fflush(stdout);
    int keys = 0;
    int32_t frame = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (keys < 3) {
      if (std::chrono::steady_clock::now() > deadline) {
        std::fprintf(stderr, "window_stress: only %d keys within 60 s at %d bits\n", keys, depth);
        return 1;
      }
      screen_lock();
      GraphicsScreen* s = screen_current();
      draw_band(s, frame);
      if (s->depth <= 8) {
        s->device_palette[frame & 255] = static_cast<uint32_t>(frame) * 0x00010305u & 0xFFFFFF;
        palette_apply();
      }
      screen_unlock(1, 0);
      for (int32_t code; (code = key_buffer_pop()) != 0;) ++keys;
      platform_pause_ms(2);
      ++frame;
    }
    std::printf("window_stress: %d keys after %d frames at %d bits\n", keys, frame, depth);
  }
  screen_close();
  return 0;
}
