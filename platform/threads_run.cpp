/*
 * Counts usable processors, and runs a body once per index across threads, the caller's included,
 * returning when all have ended.
 */
#include "platform/threads_run.h"

#include <sched.h>

#include <system_error>
#include <thread>
#include <vector>

namespace bp {

int32_t threads_core_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // A thread pinned to 2 of 8 processors gets 2 here, not 8.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? static_cast<int32_t>(hardware) : 1;
}

void threads_run(int32_t count, const std::function<void(int32_t index)>& body) {
  std::vector<std::thread> threads;
  std::vector<int32_t> left;  // indices whose thread could not be started
  for (int32_t i = 1; i < count; ++i) {
    try {
      threads.emplace_back(body, i);
    } catch (const std::system_error&) {
      left.push_back(i);
    }
  }
  body(0);
  // Indices that got no thread run here one after another, so none is skipped.
  for (int32_t i : left) body(i);
  for (std::thread& t : threads) t.join();
}

}  // namespace bp
