// What the screen needs of a presentation: open a view of the pages, show dirty rows, deliver
// keys and the close request, set palette entries, close. The screen tries the methods of a
// table in order; the headless presentation fills one entry, the SDL2 window (which loads SDL2
// only when it opens) another.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <span>

namespace bp {

// The screen's side, handed to the presentation at open. Everything behind a pointer here is
// read or written only while `lock` is held.
struct PresentSource {
  std::mutex* lock = nullptr;
  uint8_t* const* framebuffer = nullptr;  // the visible page (may change between cycles)
  uint8_t* dirty_rows = nullptr;
  const uint32_t* device_palette = nullptr;
  int32_t width = 0, height = 0, pitch = 0, depth = 0, bytes_per_pixel = 0;
  void (*push_key)(int32_t code) = nullptr;  // called with `lock` held
  // Wakes a key wait to look again (at the end of input). Called with `lock` held.
  void (*wake_key_wait)() = nullptr;
};

struct PresentRequest {
  const char* title = "";
  int32_t width = 0, height = 0, depth = 0, refresh_rate = 0;
  bool full_screen = false;
  // Headless only: keys come from standard input (else no key can come).
  bool keys_from_standard_input = false;
};

// Why a presentation could not be opened, in words for the runtime's reason text.
struct PresentFailure {
  char text[160] = {};
};
// Sets the words (printf style), cut to fit; nothing for a null failure.
__attribute__((format(printf, 2, 3))) inline void present_failure_set(PresentFailure* failure, const char* format,
                                                                      ...) {
  if (!failure) return;
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(failure->text, sizeof failure->text, format, arguments);
  va_end(arguments);
}

struct PresentationMethod {
  const char* name;
  // Returns only once the view exists; false when it cannot be opened (then nothing is left and
  // *why says what failed).
  bool (*open)(const PresentRequest& request, const PresentSource& source, PresentFailure* why);
  // Stops the presentation thread (the caller does not hold the lock) and destroys the view.
  void (*close)();
  // Shows the palette entry from the next presentation on; may be null.
  void (*set_palette_entry)(int32_t index, int32_t red, int32_t green, int32_t blue);
  // True when no key can ever come again (headless input at its end): a key wait then returns.
  bool (*input_ended)();
  // Rows were marked dirty: show them soon (within 10 ms). Called with the lock held, as the
  // drawing thread lets it go; may be null when nothing is shown.
  void (*wake)();
  // A key wait begins and ends, on the drawing thread, without the lock. A presentation that
  // reads keys only while someone waits (the headless one) starts and stops reading here; may be
  // null when keys come in all the time (a window).
  void (*key_wait_begin)();
  void (*key_wait_end)();
};

// The headless presentation, always at hand.
std::span<const PresentationMethod> presentation_headless_methods();

// The window presentation's methods in order of preference (platform/window_sdl.cpp). Opening
// one loads SDL2 first; a system without it fails that open, saying which library is missing.
std::span<const PresentationMethod> presentation_window_methods();

}  // namespace bp
