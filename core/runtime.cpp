/*
 * Guards one-time process setup, passes environment scrubbing and exit to the platform layer, and
 * derives the program's directory by cutting its file name at the last slash.
 */
#include "core/runtime.h"

#include <cstring>
#include <string>

#include "platform/process.h"

namespace bp {

namespace {
bool g_started = false;
}  // namespace

void runtime_start(int32_t /*argument_count*/, char** /*arguments*/, int32_t /*reserved*/) {
  if (g_started) return;
  g_started = true;
  process_fpu_setup();
}

void runtime_secure_environment() { process_environment_scrub(); }

// "/opt/app/run" gives "/opt/app"; "/run", a name without a slash and null all give an empty
// string.
RtString* exe_path_of(const char* program_file) {
  // The name is read into a buffer of 260 characters, terminator included.
  char name[260];
  size_t length = program_file ? std::strlen(program_file) : 0;
  if (length > 259) length = 259;
  if (length) std::memcpy(name, program_file, length);
  name[length] = 0;
  const char* last = std::strrchr(name, '/');
  if (!last) return string_temp_copy("", 0);
  return string_temp_copy(name, static_cast<size_t>(last - name));
}

RtString* exe_path() { return exe_path_of(process_program_file().c_str()); }

void program_end(int32_t code) { process_exit(code); }

}  // namespace bp
