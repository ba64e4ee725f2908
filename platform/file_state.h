// The state of one file of the file seam, shared by its parts inside platform/ only: opening,
// reasons and faults, and writing (platform/file.cpp), the read window and row reads
// (platform/file_read_window.cpp), the buffer's blocks (platform/file_buffer.cpp).
#pragma once
#include "platform/file.h"
#include "platform/file_save.h"

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>

namespace bp {

struct PlatformFile {
  int fd = -1;
  const uint8_t* memory = nullptr;  // a memory source: `length` bytes read in place, no fd
  bool writing = false;
  bool injected_error = false;
  bool failed = false;     // the system refused a read or a write
  bool ended = false;      // a read came short because the file ended
  int64_t length = 0;      // of a file opened for reading, at the open
  int64_t position = 0;    // where file_read goes on
  // Reading: the window, bytes [window_start, window_start + window_size) of the file.
  // Writing: window_size bytes gathered and not yet handed to the system.
  uint8_t* buffer = nullptr;
  size_t capacity = 0;     // of the buffer, without its FILE_VIEW_SLACK
  int64_t window_start = 0;
  size_t window_size = 0;
  SaveState save;          // where a created file's bytes go, and how they take the target's place
};

// A file's buffer is one block of this size where a view fits (platform/file_buffer.cpp).
constexpr size_t kFileBlock = size_t{2} << 20;
// What writes gather before they go out, and what a small read fills the window with: large
// enough that small writes and reads cost few calls.
constexpr size_t kFileChunk = 64 * 1024;
static_assert(kFileChunk + FILE_VIEW_SLACK <= kFileBlock);
// What a view of nothing points to.
extern const uint8_t kFileNoBytes[FILE_VIEW_SLACK];

// The calling thread's injected faults.
FileFaults& file_faults_current();
// Records why the last operation failed (an errno or one of the seam's own reasons).
void file_reason_set(int number);
// Takes up to count bytes from a budget; returns how many may pass.
size_t file_budget_take(int64_t& budget, size_t count);
// The buffer holds at least `size` bytes and the slack behind them; its first `keep` bytes stay.
// False when memory runs out (the buffer is then as it was). Blocks in platform/file_buffer.cpp.
bool file_buffer_reserve(PlatformFile* f, size_t size, size_t keep);
// Gives the buffer back (a block to the thread's next file); the file then has none.
void file_buffer_release(PlatformFile* f);
// Moves past the `n` bytes of the pieces that a call took or filled; pieces done drop out.
void file_pieces_advance(iovec*& part, int& count, size_t n);

}  // namespace bp
