// A shared library opened by its runtime name when a part first needs it, so that a process that
// never uses that part never maps it (nor what it pulls in), and its functions found by name.
#pragma once
#include <cstddef>

namespace bp {

// Opens the library by its soname, bound lazily and kept to itself; it stays open for the life of
// the process. Null when it cannot be opened; `why` then holds what the loader said.
void* library_open(const char* soname, char* why, size_t why_size);

// The address of `name` in a library library_open gave, or null when it has none.
void* library_symbol(void* library, const char* name);

}  // namespace bp
