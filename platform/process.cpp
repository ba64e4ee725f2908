#include "platform/process.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <fpu_control.h>
#endif

namespace bp {

namespace {

struct ProgramFile {
  char path[PATH_MAX];
  size_t length;
};

// Read once: the window's title and the program's folder both ask before the
// window appears, and each read of /proc costs a system call.
const ProgramFile& program_file() {
  static const ProgramFile file = [] {
    ProgramFile f{};
    ssize_t n = ::readlink("/proc/self/exe", f.path, sizeof f.path);
    f.length = n > 0 ? static_cast<size_t>(n) : 0;
    return f;
  }();
  return file;
}

}  // namespace

std::string process_program_file() {
  const ProgramFile& file = program_file();
  return std::string(file.path, file.length);
}

size_t process_program_file(char* buffer, size_t size) {
  const ProgramFile& file = program_file();
  size_t n = std::min(file.length, size);
  std::memcpy(buffer, file.path, n);
  return n;
}

const char* process_setting(const char* name) { return secure_getenv(name); }

void process_fpu_setup() {
#if defined(__x86_64__) || defined(__i386__)
  fpu_control_t cw;
  _FPU_GETCW(cw);
  // Precision control to 64-bit mantissa, rounding control to nearest: new value 0 under
  // mask 0x30300 in the classic control-word call, which maps to these x87 bits.
  cw = static_cast<fpu_control_t>((cw & ~(_FPU_EXTENDED | _FPU_RC_ZERO)) | _FPU_EXTENDED | _FPU_RC_NEAREST);
  _FPU_SETCW(cw);
#endif
}

uint16_t process_fpu_control_word() {
#if defined(__x86_64__) || defined(__i386__)
  fpu_control_t cw;
  _FPU_GETCW(cw);
  return static_cast<uint16_t>(cw);
#else
  return 0;
#endif
}

void process_at_exit(void (*handler)()) { std::atexit(handler); }

void process_exit(int32_t code) { std::exit(code); }

}  // namespace bp
