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

// Looks a table's functions up in one library by name; the first name it lacks is kept for the
// caller's words.
class LibraryFinder {
 public:
  explicit LibraryFinder(void* library) : library_(library) {}

  template <typename Function>
  void operator()(const char* name, Function* function) {
    *function = reinterpret_cast<Function>(library_symbol(library_, name));
    if (!*function && !missing_) missing_ = name;
  }
  const char* missing() const { return missing_; }

 private:
  void* library_;
  const char* missing_ = nullptr;
};

// For a list of function names: `find` (a LibraryFinder) fills the member of `table` that bears
// the function's own name.
#define BP_LIBRARY_FIND(name) find(#name, &table.name);

enum class LibraryFill { complete, unopened, incomplete };

// Opens `soname` and hands `fill_table(LibraryFinder&)` the library to fill a table from. Where
// it cannot be opened, `why` holds the loader's words (as for library_open); where it lacks a
// function, `*missing` names the first and the library is given back. A complete library stays
// open for the life of the process.
template <typename FillTable>
LibraryFill library_fill(const char* soname, char* why, size_t why_size, const char** missing, FillTable fill_table) {
  void* library = library_open(soname, why, why_size);
  if (!library) return LibraryFill::unopened;
  LibraryFinder find(library);
  fill_table(find);
  *missing = find.missing();
  if (!*missing) return LibraryFill::complete;
  library_close(library);
  return LibraryFill::incomplete;
}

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
