// A file's buffer, where a read window or gathered writes are held: one block of kFileBlock bytes
// (on a huge page where the system has one: every fresh small page costs a fault, about 10 us on
// a virtual machine, and a window of small pages would cost a short run more than its reads),
// or a larger one from the heap for a view that does not fit. A closed file leaves its block to
// the thread's next file.
#include <cstring>
#include <new>

#include "platform/file_state.h"
#include "platform/memory.h"

namespace bp {

namespace {

constexpr size_t kBlock = kFileBlock;

struct SpareBlock {
  uint8_t* block = nullptr;
  ~SpareBlock() { memory_release(block, kBlock); }
};
thread_local SpareBlock t_spare;

uint8_t* take_block() {
  uint8_t* block = t_spare.block;
  t_spare.block = nullptr;
  return block ? block : static_cast<uint8_t*>(memory_allocate_zeroed(kBlock));
}

}  // namespace

bool file_buffer_reserve(PlatformFile* f, size_t size, size_t keep) {
  if (f->buffer && f->capacity >= size) return true;
  const bool fits_block = size <= kBlock - FILE_VIEW_SLACK;
  uint8_t* bigger = fits_block ? take_block() : new (std::nothrow) uint8_t[size + FILE_VIEW_SLACK]();
  if (!bigger) return false;
  if (keep) std::memcpy(bigger, f->buffer, keep);
  file_buffer_release(f);
  f->buffer = bigger;
  f->capacity = fits_block ? kBlock - FILE_VIEW_SLACK : size;
  return true;
}

void file_buffer_release(PlatformFile* f) {
  if (f->capacity + FILE_VIEW_SLACK != kBlock) {
    delete[] f->buffer;
  } else if (!t_spare.block) {
    t_spare.block = f->buffer;
  } else {
    memory_release(f->buffer, kBlock);
  }
  f->buffer = nullptr;
  f->capacity = 0;
}

}  // namespace bp
