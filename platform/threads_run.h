// Running one piece of work on several threads at once: the caller's thread and as many more as
// asked, all joined before the call returns.
#pragma once
#include <cstdint>
#include <functional>

namespace bp {

// The cores this process may run on (its CPU affinity), at least 1.
int32_t threads_core_count();

// Calls body(0) on the calling thread and body(1) ... body(count - 1) on threads of their own,
// and returns once every call has returned. Where a thread cannot be started, its share runs
// on the calling thread after body(0), so every index is called exactly once.
void threads_run(int32_t count, const std::function<void(int32_t index)>& body);

}  // namespace bp
