#include "platform/console.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string_view>

namespace bp {

void platform_console_write(const char* chars, size_t length) {
  // Line ends on this platform are a single 10: drop a 13 that stands right before a 10.
  std::string_view text(chars, length);
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      std::fwrite(chars + start, 1, i - start, stdout);
      start = i + 1;
    }
  }
  std::fwrite(chars + start, 1, length - start, stdout);
  std::fflush(stdout);
}

bool platform_console_read_key(int32_t timeout_ms, int32_t* code, bool* ended) {
  *ended = false;
  pollfd p{STDIN_FILENO, POLLIN, 0};
  int r = ::poll(&p, 1, timeout_ms);
  if (r <= 0) return false;
  if (p.revents & (POLLIN | POLLHUP)) {
    unsigned char byte;
    ssize_t n = ::read(STDIN_FILENO, &byte, 1);
    if (n == 1) {
      *code = byte;
      return true;
    }
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) *ended = true;
    return false;
  }
  if (p.revents & (POLLERR | POLLNVAL)) *ended = true;
  return false;
}

void platform_console_wait_key() {
  for (;;) {
    bool ended = false;
    int32_t code = 0;
    if (platform_console_read_key(50, &code, &ended) || ended) return;
  }
}

void platform_pause_ms(int32_t milliseconds) {
  if (milliseconds <= 0) return;
  timespec ts{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace bp
