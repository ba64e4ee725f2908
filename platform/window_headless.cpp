// The headless presentation: the pages stay in memory and nothing is shown. Keys come from the
// process's standard input only when the screen was opened with them (the program's own headless
// mode asks for them; a library user's headless screen has no keyboard and reads nothing), and
// only while a key wait waits: a small thread reads one key press (a key on a terminal, a byte
// from a pipe) so that the wait works exactly as with a window, and is stopped and awaited when
// the wait ends (a byte on a pipe of its own). It sleeps in the system meanwhile: waiting costs
// nothing. At the end of input no key can come again.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <new>
#include <thread>

#include "platform/console.h"
#include "platform/presentation.h"

namespace bp {

namespace {

struct HeadlessState {
  PresentSource source;
  bool keys_from_standard_input = false;
  // The key reader of the wait under way, if any: it exists only between key_wait_begin and
  // key_wait_end, both called on the drawing thread.
  std::thread reader;
  bool reading = false;
  int stop_pipe[2] = {-1, -1};  // a byte written to [1] wakes the reader to see `stop`
  std::atomic<bool> stop{false};
  std::atomic<bool> ended{false};  // no key can come: the end of input, or no keyboard at all
  bool no_reader = false;          // this wait's reader could not start: it has nothing to wait for
};
HeadlessState* g_headless = nullptr;

void close_pipe(int fds[2]) {
  for (int i = 0; i < 2; ++i) {
    if (fds[i] >= 0) ::close(fds[i]);
    fds[i] = -1;
  }
}

// Reads until one key press with a code is stored, input ends or the wait is over; what it
// stores ends the wait, so it reads no byte beyond the key the wait asked for.
void read_one_key(HeadlessState* h) {
  while (!h->stop.load()) {
    bool ended = false;
    int32_t code = -1;
    if (platform_console_read_key_until(h->stop_pipe[0], &code, &ended)) {
      std::lock_guard<std::mutex> guard(*h->source.lock);
      h->source.push_key(code);
      return;
    }
    if (ended) {
      std::lock_guard<std::mutex> guard(*h->source.lock);
      h->ended.store(true);
      h->source.wake_key_wait();  // a wait must not sleep on for a key that cannot come
      return;
    }
  }
}

bool headless_open(const PresentRequest& request, const PresentSource& source, PresentFailure* why) {
  if (g_headless) return false;
  auto* h = new (std::nothrow) HeadlessState;
  if (!h) {
    present_failure_set(why, "out of memory");
    return false;
  }
  h->source = source;
  h->keys_from_standard_input = request.keys_from_standard_input;
  h->ended.store(!request.keys_from_standard_input);
  g_headless = h;
  return true;
}

void stop_reader(HeadlessState* h) {
  if (!h->reading) return;
  h->stop.store(true);
  char byte = 1;
  while (::write(h->stop_pipe[1], &byte, 1) < 0 && errno == EINTR) {
  }
  h->reader.join();
  close_pipe(h->stop_pipe);
  h->reading = false;
  platform_console_keys_end();
}

// A reader that cannot start leaves the wait nothing to wait for: it ends as at the end of input.
void headless_key_wait_begin() {
  HeadlessState* h = g_headless;
  if (!h || h->reading || h->ended.load()) return;
  if (::pipe2(h->stop_pipe, O_CLOEXEC) != 0) {
    h->no_reader = true;
    return;
  }
  h->stop.store(false);
  platform_console_keys_begin();
  try {
    h->reader = std::thread(read_one_key, h);
  } catch (...) {  // no thread could be started
    platform_console_keys_end();
    close_pipe(h->stop_pipe);
    h->no_reader = true;
    return;
  }
  h->reading = true;
}

void headless_key_wait_end() {
  if (!g_headless) return;
  stop_reader(g_headless);
  g_headless->no_reader = false;
}

void headless_close() {
  if (!g_headless) return;
  stop_reader(g_headless);
  delete g_headless;
  g_headless = nullptr;
}

bool headless_input_ended() { return g_headless && (g_headless->ended.load() || g_headless->no_reader); }

const PresentationMethod kHeadless[] = {{"headless", headless_open, headless_close, nullptr, headless_input_ended,
                                         nullptr, headless_key_wait_begin, headless_key_wait_end}};

}  // namespace

std::span<const PresentationMethod> presentation_headless_methods() { return kHeadless; }

}  // namespace bp
