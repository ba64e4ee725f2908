// File names as messages show them: a name is text from anyone, and control characters in it
// would drive the terminal (retitle it, clear it, move the cursor) instead of being shown.
#pragma once
#include <string>
#include <string_view>

namespace bp {

// The name as it stands when every character is printable; otherwise in the shell's $'...'
// form, with control characters (and those that reorder text: the bidirectional marks, embeddings,
// overrides and isolates), bytes that are no UTF-8 and the quote and backslash escaped,
// so what is shown can be pasted back into a shell. The empty name is shown as ''.
std::string quote_name(std::string_view name);

}  // namespace bp
