// A shared library opened by its runtime name when a part first needs it, so that a process that
// never uses that part never maps it (nor what it pulls in), and its functions found by name.
#pragma once
#include <atomic>
#include <cstddef>
#include <mutex>

namespace bp {

// Opens the library by its soname, bound lazily and kept to itself. Null when it cannot be
// opened; `why` (when `why_size` is not 0) then holds what the loader said.
void* library_open(const char* soname, char* why, size_t why_size);

// The address of `name` in a library library_open gave, or null when it has none.
void* library_symbol(void* library, const char* name);

// Gives back a library that turned out unusable. One that filled a table stays open for the life
// of the process: its functions are called from the table.
void library_close(void* library);

// A library's table of functions, filled once, by the first `load` whose `fill` succeeds, and
// read without a lock after that. Safe from any thread.
template <typename Table>
class LibraryTable {
 public:
  // The table once filled, else null.
  const Table* get() const { return ready_.load(std::memory_order_acquire); }

  // `fill(Table&)` opens the library and fills the table, true when it is complete; a failed
  // fill leaves nothing behind, and a later call tries again.
  template <typename Fill>
  const Table* load(Fill fill) {
    if (const Table* table = get()) return table;
    std::lock_guard<std::mutex> hold(lock_);
    if (const Table* table = get()) return table;
    Table table{};
    if (!fill(table)) return nullptr;
    table_ = table;
    ready_.store(&table_, std::memory_order_release);
    return &table_;
  }

 private:
  std::mutex lock_;
  Table table_{};
  std::atomic<const Table*> ready_{nullptr};
};

}  // namespace bp
