#include "platform/memory.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

// AddressSanitizer guards heap blocks with poisoned margins; blocks mapped here would have none.
#if defined(__SANITIZE_ADDRESS__)
#define BP_HEAP_ONLY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BP_HEAP_ONLY 1
#endif
#endif

namespace bp {

#ifndef BP_HEAP_ONLY
namespace {

constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kSmallPage = 4096;
// Below this a block comes from the heap: huge pages would not pay.
constexpr size_t kMappedFrom = size_t{1} << 20;

size_t round_up(size_t bytes, size_t unit) { return (bytes + unit - 1) / unit * unit; }

// The length mapped for a block: whole huge pages when that wastes at most an eighth of it (a
// 800 x 600 page of 1.83 MiB takes one 2 MiB page), else whole small pages.
size_t mapped_length(size_t bytes) {
  const size_t huge = round_up(bytes, kHugePage);
  return huge - bytes <= bytes / 8 ? huge : round_up(bytes, kSmallPage);
}

}  // namespace
#endif

void* memory_allocate_zeroed(size_t bytes) {
#ifndef BP_HEAP_ONLY
  if (bytes >= kMappedFrom && bytes <= SIZE_MAX - 2 * kHugePage) {
    const size_t length = mapped_length(bytes);
    // Map a huge page more, keep the aligned part and give back the rest.
    void* mapping = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(mapping);
    const uintptr_t aligned = (start + kHugePage - 1) & ~uintptr_t{kHugePage - 1};
    if (aligned > start) ::munmap(mapping, aligned - start);
    const uintptr_t end = aligned + length;
    const uintptr_t mapping_end = start + length + kHugePage;
    if (mapping_end > end) ::munmap(reinterpret_cast<void*>(end), mapping_end - end);
    const size_t huge_part = length / kHugePage * kHugePage;
    // Only advice: where the system has no huge page to spare, small pages serve as before.
    if (huge_part > 0) ::madvise(reinterpret_cast<void*>(aligned), huge_part, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
  }
#endif
  return std::calloc(1, bytes ? bytes : 1);
}

void memory_release(void* block, [[maybe_unused]] size_t bytes) {
  if (!block) return;
#ifndef BP_HEAP_ONLY
  if (bytes >= kMappedFrom && bytes <= SIZE_MAX - 2 * kHugePage) {
    ::munmap(block, mapped_length(bytes));
    return;
  }
#endif
  std::free(block);
}

void memory_map_large_heap_blocks() {
#if defined(__GLIBC__)
  ::mallopt(M_MMAP_THRESHOLD, 64 * 1024);
#endif
}

}  // namespace bp
