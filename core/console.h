// The runtime's console: text output and the key wait. While a graphics screen is open its
// versions are routed in; otherwise both act on the process's text console (standard output,
// standard input).
#pragma once
#include <cstdint>

#include "bildpuffer/runtime_string.h"
#include "bildpuffer/keys.h"
#include "bildpuffer/text.h"

namespace bp {

struct ConsoleOps {
  void (*text_out)(const char* chars, int32_t length);
  void (*key_wait)(int32_t milliseconds);
};

// Installs the screen's operations (null routes back to the text console).
void console_route(const ConsoleOps* ops);
const ConsoleOps* console_routed();

// The runtime's text view: rows of the text grid between which text scrolls; -1 = not set.
struct TextView {
  int32_t top = -1;
  int32_t bottom = -1;
};
TextView& console_text_view();
void console_text_view_reset();

// print_text (bildpuffer/text.h) writes the line end as 13 10; wait_for_key (bildpuffer/keys.h)
// goes to the routed key wait or the console's.

// The text console's own versions, used while no screen is open.
void console_text_out(const char* chars, int32_t length);
void console_key_wait(int32_t milliseconds);

}  // namespace bp
