#include "platform/process.h"

#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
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

namespace {

// The X authority file libXau would read, as "/proc/self/fd/N" of a descriptor held open, when
// the real user may read it: a caller who names a file only our rights can read would hand its
// cookie to a server of the caller's choosing. Empty otherwise. The descriptor pins the file that
// was checked, so a name changed afterwards cannot swap it.
void own_authority(char* name, size_t size) {
  name[0] = 0;
  char home_file[PATH_MAX];
  const char* file = getenv("XAUTHORITY");
  if (!file || !*file) {
    const char* home = getenv("HOME");
    if (!home || !*home) return;
    int n = std::snprintf(home_file, sizeof home_file, "%s/.Xauthority", home);
    if (n < 0 || static_cast<size_t>(n) >= sizeof home_file) return;
    file = home_file;
  }
  // O_PATH: opening the name touches nothing (no device opened, no FIFO waited for).
  int fd = ::open(file, O_PATH | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  std::snprintf(name, size, "/proc/self/fd/%d", fd);
  // access() asks with the real user's rights, of the very file the descriptor holds.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::access(name, R_OK) != 0) {
    name[0] = 0;
    ::close(fd);
  }
}

}  // namespace

void process_environment_scrub() {
  if (getauxval(AT_SECURE) == 0) return;
  char display[256] = "", authority[32];
  if (const char* shown = getenv("DISPLAY"); shown && std::strlen(shown) < sizeof display) {
    std::memcpy(display, shown, std::strlen(shown) + 1);
  }
  own_authority(authority, sizeof authority);
  clearenv();
  // A failed setenv leaves the variable out, which is safe: the window then cannot open.
  if (display[0]) setenv("DISPLAY", display, 1);
  if (authority[0]) setenv("XAUTHORITY", authority, 1);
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
