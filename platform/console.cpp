#include "platform/console.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string_view>

#include "platform/cp437.h"
#include "platform/key_codes.h"

namespace bp {

namespace {

// Raw mode of a terminal on standard input: keys arrive one by one, without Enter and without
// echo. The terminal's own settings come back when the key wait ends, at exit and on the
// signals that end the program.
std::mutex g_raw_lock;
termios g_saved_terminal;
std::atomic<bool> g_raw{false};
std::atomic<bool> g_exiting{false};
bool g_restorers_installed = false;

void restore_terminal() {
  if (g_raw.exchange(false)) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
}

// The handlers found in place when the restorers were installed (the program's own removes its
// temporaries): each runs once the terminal is restored, and decides what the signal does.
void (*g_previous[NSIG])(int) = {};

void restore_on_signal(int signal_number) {
  restore_terminal();
  if (void (*previous)(int) = g_previous[signal_number]) {
    previous(signal_number);
    return;
  }
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void restore_at_exit() {
  std::lock_guard<std::mutex> guard(g_raw_lock);
  g_exiting = true;  // a thread still reading keys must not make the terminal raw again
  restore_terminal();
}

void install_restorers() {
  if (g_restorers_installed) return;
  g_restorers_installed = true;
  std::atexit(restore_at_exit);
  // A crash ends the program too, and must not leave the user's shell without echo.
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
    struct sigaction current {};
    // An ignored signal stays ignored; a plain handler someone else installed still runs after the
    // terminal is restored, and it is theirs to end the program; one that takes the signal's
    // details stays as it is.
    if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler != SIG_IGN &&
        !(current.sa_flags & SA_SIGINFO)) {
      if (current.sa_handler != SIG_DFL) g_previous[signal_number] = current.sa_handler;
      struct sigaction ours {};
      ours.sa_handler = restore_on_signal;
      sigemptyset(&ours.sa_mask);
      sigaction(signal_number, &ours, nullptr);
    }
  }
}

// Returns true when this call switched the terminal to raw mode.
bool raw_enter() {
  if (g_raw.load() || !isatty(STDIN_FILENO)) return false;
  std::lock_guard<std::mutex> guard(g_raw_lock);
  if (g_raw.load() || g_exiting.load()) return false;
  termios raw;
  if (tcgetattr(STDIN_FILENO, &g_saved_terminal) != 0) return false;
  raw = g_saved_terminal;
  // Ctrl+C still interrupts; Enter arrives as 13 and Ctrl+S, Ctrl+Q as keys, as on a PC.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IXON);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  install_restorers();
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return false;
  g_raw = true;
  return true;
}

void raw_leave() {
  std::lock_guard<std::mutex> guard(g_raw_lock);
  restore_terminal();
}

enum class Read { nothing, byte, ended, woken };

// One byte of standard input within the time (-1: no limit), unless wake_fd (-1: none) becomes
// readable first.
Read read_byte(int timeout_ms, unsigned char* byte, int wake_fd = -1) {
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_fd, POLLIN, 0}};
  int r = ::poll(fds, wake_fd >= 0 ? 2 : 1, timeout_ms);
  if (r < 0) return errno == EINTR ? Read::nothing : Read::ended;
  if (r == 0) return Read::nothing;
  if (wake_fd >= 0 && fds[1].revents) return Read::woken;
  const pollfd& p = fds[0];
  if (p.revents & (POLLIN | POLLHUP)) {
    ssize_t n = ::read(STDIN_FILENO, byte, 1);
    if (n == 1) return Read::byte;
    return n < 0 && (errno == EINTR || errno == EAGAIN) ? Read::nothing : Read::ended;
  }
  return (p.revents & (POLLERR | POLLNVAL)) ? Read::ended : Read::nothing;
}

// The bytes of one key press arrive together; a byte that takes longer is the next key.
constexpr int kSequenceGapMs = 10;

struct EscapeCode {
  const char* sequence;  // after ESC
  int32_t bios_code;     // of the extended key
};

// What common terminals send for the PC's extended keys (modifiers are not told apart).
const EscapeCode kEscapes[] = {
    {"[A", 0x48},   {"[B", 0x50},   {"[C", 0x4D},   {"[D", 0x4B},
    {"OA", 0x48},   {"OB", 0x50},   {"OC", 0x4D},   {"OD", 0x4B},
    {"[H", 0x47},   {"[F", 0x4F},   {"OH", 0x47},   {"OF", 0x4F},
    {"[1~", 0x47},  {"[7~", 0x47},  {"[4~", 0x4F},  {"[8~", 0x4F},
    {"[2~", 0x52},  {"[3~", 0x53},  {"[5~", 0x49},  {"[6~", 0x51},
    {"OP", 0x3B},   {"OQ", 0x3C},   {"OR", 0x3D},   {"OS", 0x3E},
    {"[[A", 0x3B},  {"[[B", 0x3C},  {"[[C", 0x3D},  {"[[D", 0x3E},
    {"[[E", 0x3F},  {"[11~", 0x3B}, {"[12~", 0x3C}, {"[13~", 0x3D},
    {"[14~", 0x3E}, {"[15~", 0x3F}, {"[17~", 0x40}, {"[18~", 0x41},
    {"[19~", 0x42}, {"[20~", 0x43}, {"[21~", 0x44}, {"[23~", 0x85},
    {"[24~", 0x86},
};

// The sequence with its modifier field dropped ("[1;5A" for Ctrl+Up becomes "[A", "[15;2~"
// becomes "[15~"): the key is what counts here. Built in `buffer`, which holds the sequence.
std::string_view without_modifiers(std::string_view sequence, char* buffer) {
  size_t semicolon = sequence.find(';');
  if (semicolon == std::string_view::npos) return sequence;
  std::memcpy(buffer, sequence.data(), semicolon);
  size_t length = semicolon;
  buffer[length++] = sequence.back();
  if (length == 3 && buffer[1] == '1' && buffer[2] != '~') {
    char last = buffer[2];
    buffer[0] = last >= 'P' && last <= 'S' ? 'O' : '[';
    buffer[1] = last;
    length = 2;
  }
  return std::string_view(buffer, length);
}

// Reads the rest of an escape sequence; a lone ESC is the Esc key.
KeyPress escape_key() {
  char sequence[16];
  size_t length = 0;
  unsigned char byte;
  while (length < sizeof sequence - 1 && read_byte(kSequenceGapMs, &byte) == Read::byte) {
    sequence[length++] = static_cast<char>(byte);
    bool final_byte = length > 1 && ((byte >= 'A' && byte <= 'Z') || byte == '~') &&
                      !(length == 2 && sequence[0] == '[' && byte == '[');
    if (final_byte || (length == 2 && sequence[0] == 'O')) break;
  }
  if (length == 0) return {true, 27};
  char buffer[sizeof sequence];
  std::string_view key = without_modifiers(std::string_view(sequence, length), buffer);
  for (const EscapeCode& e : kEscapes) {
    if (key == e.sequence) return {true, key_extended(e.bios_code)};
  }
  return {true, -1};
}

// Reads the other bytes of a UTF-8 character typed on a terminal.
KeyPress utf8_key(unsigned char lead) {
  char bytes[4] = {static_cast<char>(lead)};
  size_t want = (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
  size_t have = 1;
  unsigned char byte;
  while (have < want && read_byte(kSequenceGapMs, &byte) == Read::byte) bytes[have++] = static_cast<char>(byte);
  uint32_t code_point = 0;
  utf8_decode(bytes, have, &code_point);
  // A character the font cannot show is still a key press: it gives '?'.
  int32_t code = cp437_from_unicode(code_point);
  return {true, code >= 0 ? code : '?'};
}

// One key press on a terminal, one byte from anything else.
KeyPress read_key_press(int timeout_ms, bool* ended, int wake_fd = -1) {
  unsigned char byte;
  Read r = read_byte(timeout_ms, &byte, wake_fd);
  *ended = r == Read::ended;
  if (r != Read::byte) return {false, 0};
  if (!isatty(STDIN_FILENO)) return {true, byte};
  if (byte == 27) return escape_key();
  if (byte >= 0x80) return utf8_key(byte);
  return {true, byte};
}

std::atomic<PauseHook> g_pause_hook{nullptr};

}  // namespace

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

KeyPress platform_console_key_press(int32_t timeout_ms, bool* ended) {
  raw_enter();
  return read_key_press(timeout_ms, ended);
}

bool platform_console_read_key_until(int wake_fd, int32_t* code, bool* ended) {
  raw_enter();
  KeyPress k = read_key_press(-1, ended, wake_fd);
  if (!k.pressed || k.code < 0) return false;
  *code = k.code;
  return true;
}

void platform_console_wait_key() {
  bool made_raw = raw_enter();
  bool ended = false;
  while (!read_key_press(-1, &ended).pressed && !ended) {
  }
  if (made_raw) raw_leave();
}

void platform_console_restore() { raw_leave(); }

void platform_pause_ms(int32_t milliseconds) {
  if (PauseHook hook = g_pause_hook.load()) {
    hook(milliseconds);
    return;
  }
  if (milliseconds <= 0) return;
  timespec ts{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void platform_pause_hook_set(PauseHook hook) { g_pause_hook.store(hook); }

}  // namespace bp
