// What the screen needs of a presentation: open a view of the pages, show dirty rows, deliver
// keys and the close request, set palette entries, close. The screen tries the methods of a
// table in order; the headless presentation fills one entry, the window module (SDL2, loaded
// only when a window is asked for) another.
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
};

// The headless presentation, always at hand.
std::span<const PresentationMethod> presentation_headless_methods();

// The window presentation's methods in order of preference, from the window module, loaded on
// each call (it stays loaded). Empty when no module could be loaded; *why then says why.
std::span<const PresentationMethod> presentation_window_methods(PresentFailure* why);

// The window module as a file: found by name in the folders of the search path, and loaded with
// the system's dynamic loader. Its one exported function hands over this record.
constexpr char PRESENTATION_MODULE_FILE[] = "bildpuffer-sdl.so";
constexpr char PRESENTATION_MODULE_ENTRY[] = "bildpuffer_presentation_module";
// Raised whenever the record or the seam's records change: a module from another build is refused.
constexpr uint32_t PRESENTATION_MODULE_ABI = 1;
struct PresentationModule {
  uint32_t abi;
  const PresentationMethod* methods;
  size_t method_count;
  void (*beep)(int32_t frequency, int32_t milliseconds);
};
using PresentationModuleEntry = const PresentationModule* (*)();

// Folders searched for the module, joined by ':'. BILDPUFFER_MODULE_PATH replaces them when it is
// set (an empty value searches nowhere); otherwise: the folder of the file that holds this code
// (the program in a build tree, or an installed library), its bildpuffer/ subfolder (a library
// in ${libdir}), and the module folder relative to an installed program's ${bindir}. Writes at
// most `size` bytes with the terminating zero; returns the length.
size_t presentation_module_search_path(char* buffer, size_t size);

// The module loaded last, or null while none was loaded (the beep plays through it).
const PresentationModule* presentation_module_loaded();

}  // namespace bp
