// The headless presentation: the pages stay in memory and nothing is shown. Keys come from the
// process's console (a key on a terminal, a byte from a pipe), read by a small thread so that the
// key wait works exactly as with a window; at the end of input no key can come again. The thread
// sleeps in the system until a key comes or the presentation closes (a byte on a pipe of its
// own): waiting costs nothing.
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
  std::thread reader;
  int stop_pipe[2] = {-1, -1};  // a byte written to [1] wakes the reader to see `stop`
  std::atomic<bool> stop{false};
  std::atomic<bool> ended{false};
};
HeadlessState* g_headless = nullptr;

void read_keys(HeadlessState* h) {
  while (!h->stop.load()) {
    bool ended = false;
    int32_t code = -1;
    if (platform_console_read_key_until(h->stop_pipe[0], &code, &ended)) {
      std::lock_guard<std::mutex> guard(*h->source.lock);
      h->source.push_key(code);
    } else if (ended) {
      std::lock_guard<std::mutex> guard(*h->source.lock);
      h->ended.store(true);
      h->source.wake_key_wait();  // a wait must not sleep on for a key that cannot come
      return;
    }
  }
}

void close_pipe(int fds[2]) {
  for (int i = 0; i < 2; ++i) {
    if (fds[i] >= 0) ::close(fds[i]);
    fds[i] = -1;
  }
}

bool headless_open(const PresentRequest&, const PresentSource& source, PresentFailure* why) {
  if (g_headless) return false;
  auto* h = new (std::nothrow) HeadlessState;
  if (!h) {
    present_failure_set(why, "out of memory");
    return false;
  }
  h->source = source;
  if (::pipe2(h->stop_pipe, O_CLOEXEC) != 0) {
    present_failure_set(why, "no pipe for the key reader");
    delete h;
    return false;
  }
  try {
    h->reader = std::thread(read_keys, h);
  } catch (...) {  // no thread could be started
    present_failure_set(why, "no thread for the key reader");
    close_pipe(h->stop_pipe);
    delete h;
    return false;
  }
  g_headless = h;
  return true;
}

void headless_close() {
  if (!g_headless) return;
  g_headless->stop.store(true);
  char byte = 1;
  while (::write(g_headless->stop_pipe[1], &byte, 1) < 0 && errno == EINTR) {
  }
  g_headless->reader.join();
  close_pipe(g_headless->stop_pipe);
  platform_console_restore();  // the reader made a terminal raw; the program may go on without a screen
  delete g_headless;
  g_headless = nullptr;
}

bool headless_input_ended() { return g_headless && g_headless->ended.load(); }

const PresentationMethod kHeadless[] = {
    {"headless", headless_open, headless_close, nullptr, headless_input_ended, nullptr}};

}  // namespace

std::span<const PresentationMethod> presentation_headless_methods() { return kHeadless; }

}  // namespace bp
