/*
 * Wraps the dynamic loader's calls, copying a failed open's message into the caller's buffer.
 */
#include "platform/library_load.h"

#include <dlfcn.h>

#include <cstdio>

namespace bp {

void* library_open(const char* soname, char* why, size_t why_size) {
  void* library = ::dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
  if (!library && why_size > 0) {
    // Called once and kept, since dlerror clears its message and a second call would return null.
    const char* error = ::dlerror();
    std::snprintf(why, why_size, "%s", error ? error : soname);
  }
  return library;
}

void* library_symbol(void* library, const char* name) { return ::dlsym(library, name); }

void library_close(void* library) { ::dlclose(library); }

}  // namespace bp
