// The headless presentation: the pages stay in memory and nothing is shown. Keys come from the
// process's console (a key on a terminal, a byte from a pipe), read by a small thread so that the
// key wait works exactly as with a window; at the end of input no key can come again.
#include <atomic>
#include <new>
#include <thread>

#include "platform/console.h"
#include "platform/presentation.h"

namespace bp {

namespace {

struct HeadlessState {
  PresentSource source;
  std::thread reader;
  std::atomic<bool> stop{false};
  std::atomic<bool> ended{false};
};
HeadlessState* g_headless = nullptr;

void read_keys(HeadlessState* h) {
  while (!h->stop.load()) {
    bool ended = false;
    int32_t code = -1;
    if (platform_console_read_key(50, &code, &ended)) {
      std::lock_guard<std::mutex> guard(*h->source.lock);
      h->source.push_key(code);
    } else if (ended) {
      h->ended.store(true);
      return;
    }
  }
}

bool headless_open(const PresentRequest&, const PresentSource& source) {
  if (g_headless) return false;
  auto* h = new (std::nothrow) HeadlessState;
  if (!h) return false;
  h->source = source;
  try {
    h->reader = std::thread(read_keys, h);
  } catch (...) {  // no thread could be started
    delete h;
    return false;
  }
  g_headless = h;
  return true;
}

void headless_close() {
  if (!g_headless) return;
  g_headless->stop.store(true);
  g_headless->reader.join();
  platform_console_restore();  // the reader made a terminal raw; the program may go on without a screen
  delete g_headless;
  g_headless = nullptr;
}

bool headless_input_ended() { return g_headless && g_headless->ended.load(); }

const PresentationMethod kHeadless[] = {{"headless", headless_open, headless_close, nullptr, headless_input_ended}};

}  // namespace

std::span<const PresentationMethod> presentation_headless_methods() { return kHeadless; }

}  // namespace bp
