#include "core/console.h"

#include <unistd.h>

#include "core/runtime_error.h"
#include "platform/console.h"

namespace bp {

namespace {
const ConsoleOps* g_route = nullptr;  // the screen's operations while a screen is open
TextView g_text_view;
}  // namespace

void console_route(const ConsoleOps* ops) { g_route = ops; }
const ConsoleOps* console_routed() { return g_route; }

TextView& console_text_view() { return g_text_view; }
void console_text_view_reset() { g_text_view = TextView{}; }

static void console_write(const char* chars, int32_t length) {
  if (g_route) {
    g_route->text_out(chars, length);
  } else {
    console_text_out(chars, length);
  }
}

// The file number is not looked at: the console is the only file text goes to.
void print_text(int32_t /*file_number*/, RtString* text, int32_t flags) {
  uint32_t length = string_length(text);
  if (length > 0) console_write(text->chars, static_cast<int32_t>(length));
  if (flags == 1) console_write("\r\n", 2);
  string_release(text);
  error_set(ERROR_OK);
}

void wait_for_key(int32_t milliseconds) {
  if (g_route) {
    g_route->key_wait(milliseconds);
  } else {
    console_key_wait(milliseconds);
  }
}

void console_text_out(const char* chars, int32_t length) {
  platform_console_write(chars, static_cast<size_t>(length));
}

void console_key_wait(int32_t milliseconds) {
  if (milliseconds == -1) {
    platform_console_wait_key();
  } else if (milliseconds > 0) {
    platform_pause_ms(milliseconds);
  }
}

}  // namespace bp
