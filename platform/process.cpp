#include "platform/process.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#if defined(__x86_64__) || defined(__i386__)
#include <fpu_control.h>
#endif

namespace bp {

std::string process_program_file() {
  char buffer[PATH_MAX];
  return std::string(buffer, process_program_file(buffer, sizeof buffer));
}

size_t process_program_file(char* buffer, size_t size) {
  ssize_t n = ::readlink("/proc/self/exe", buffer, size);
  return n > 0 ? static_cast<size_t>(n) : 0;
}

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
