#include "platform/console.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string_view>

#include "platform/cp437.h"
#include "bildpuffer/keys.h"

namespace bp {

namespace {

// Raw mode of a terminal on standard input, only while a key wait runs: keys arrive one by one,
// without Enter and without echo. For that time the signals that end the program get a handler
// that gives the terminal its settings back first; when the wait ends the settings and the
// handlers found at its start come back as they were. Sessions nest (a depth count); the outermost
// one does the work.
std::mutex g_session_lock;
int g_session_depth = 0;                // guarded by g_session_lock
termios g_saved_terminal;
std::atomic<bool> g_raw{false};  // the terminal is in raw mode; a signal handler may clear it
bool g_restorers_in_place = false;  // guarded by g_session_lock

constexpr int kRestoredSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
// The actions found in place at the session's start, for the signals that got ours instead.
struct sigaction g_saved_actions[NSIG];
bool g_replaced[NSIG] = {};

void restore_terminal() {
  if (g_raw.exchange(false)) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
}

// The terminal first; then the handler found in place (the program's own removes its
// temporaries) decides what the signal does, or the default action ends the process.
void restore_on_signal(int signal_number) {
  restore_terminal();
  void (*previous)(int) = g_saved_actions[signal_number].sa_handler;
  if (previous != SIG_DFL) {
    previous(signal_number);
    return;
  }
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// An ignored signal stays ignored, and a handler that takes the signal's details stays as it is;
// the default action and a plain handler get ours in front.
void install_restorers() {
  for (int signal_number : kRestoredSignals) {
    struct sigaction& current = g_saved_actions[signal_number];
    g_replaced[signal_number] = false;
    if (sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN ||
        (current.sa_flags & SA_SIGINFO) || current.sa_handler == restore_on_signal) {
      continue;
    }
    struct sigaction ours {};
    ours.sa_handler = restore_on_signal;
    ours.sa_mask = current.sa_mask;
    ours.sa_flags = current.sa_flags & SA_RESTART;  // calls in other threads keep their restart setting
    g_replaced[signal_number] = sigaction(signal_number, &ours, nullptr) == 0;
  }
}

// Puts back what install_restorers found, except where someone else has set a handler since.
void remove_restorers() {
  for (int signal_number : kRestoredSignals) {
    if (!g_replaced[signal_number]) continue;
    g_replaced[signal_number] = false;
    struct sigaction current {};
    if (sigaction(signal_number, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
        current.sa_handler == restore_on_signal) {
      sigaction(signal_number, &g_saved_actions[signal_number], nullptr);
    }
  }
}

// Called with g_session_lock held, at the outermost session's start.
void raw_enter() {
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &g_saved_terminal) != 0) return;
  termios raw = g_saved_terminal;
  // Ctrl+C still interrupts; Enter arrives as 13 and Ctrl+S, Ctrl+Q as keys, as on a PC.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IXON);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // The handlers stand before the terminal changes and go only after it is back.
  install_restorers();
  g_restorers_in_place = true;
  g_raw = true;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
    g_raw = false;
    remove_restorers();
    g_restorers_in_place = false;
  }
}

// Called with g_session_lock held, at the outermost session's end.
void raw_leave() {
  restore_terminal();
  if (g_restorers_in_place) remove_restorers();
  g_restorers_in_place = false;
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

void platform_console_keys_begin() {
  std::lock_guard<std::mutex> guard(g_session_lock);
  if (g_session_depth++ == 0) raw_enter();
}

void platform_console_keys_end() {
  std::lock_guard<std::mutex> guard(g_session_lock);
  if (g_session_depth == 0) return;
  if (--g_session_depth == 0) raw_leave();
}

KeyPress platform_console_key_press(int32_t timeout_ms, bool* ended) {
  platform_console_keys_begin();
  KeyPress k = read_key_press(timeout_ms, ended);
  platform_console_keys_end();
  return k;
}

bool platform_console_read_key_until(int wake_fd, int32_t* code, bool* ended) {
  KeyPress k = read_key_press(-1, ended, wake_fd);
  if (!k.pressed || k.code < 0) return false;
  *code = k.code;
  return true;
}

void platform_console_wait_key() {
  platform_console_keys_begin();
  bool ended = false;
  while (!read_key_press(-1, &ended).pressed && !ended) {
  }
  platform_console_keys_end();
}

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
