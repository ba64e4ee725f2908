#include "platform/memory.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>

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
// Given-back blocks from this size on wait in the cache; smaller ones cost the heap little.
constexpr size_t kCachedFrom = size_t{64} << 10;
constexpr size_t kCacheBlocks = 16;
constexpr size_t kCacheBytes = size_t{64} << 20;

size_t round_up(size_t bytes, size_t unit) { return (bytes + unit - 1) / unit * unit; }

bool is_mapped(size_t bytes) { return bytes >= kMappedFrom && bytes <= SIZE_MAX - 2 * kHugePage; }

// The length mapped for a block: whole huge pages when that wastes at most an eighth of it (a
// 800 x 600 page of 1.83 MiB takes one 2 MiB page), else whole small pages.
size_t mapped_length(size_t bytes) {
  const size_t huge = round_up(bytes, kHugePage);
  return huge - bytes <= bytes / 8 ? huge : round_up(bytes, kSmallPage);
}

// The memory a block of `bytes` holds while it waits in the cache.
size_t footprint(size_t bytes) { return is_mapped(bytes) ? mapped_length(bytes) : bytes; }

// `populate`: the pages are made present in one call, for a block that is written whole at once
// (a fault per page costs far more, on a virtual machine above all). Only advice: a system that
// does not know it leaves them to fault in as they are touched.
void* map_aligned(size_t bytes, bool populate) {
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
  // Only advice: where the system has no huge page to spare, small pages serve.
  if (huge_part > 0) ::madvise(reinterpret_cast<void*>(aligned), huge_part, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
  if (populate) ::madvise(reinterpret_cast<void*>(aligned), length, MADV_POPULATE_WRITE);
#endif
  return reinterpret_cast<void*>(aligned);
}

void release_now(void* block, size_t bytes) {
  if (is_mapped(bytes)) {
    ::munmap(block, mapped_length(bytes));
  } else {
    std::free(block);
  }
}

struct CachedBlock {
  void* block;
  size_t bytes;        // the size it was last asked for, which tells how it is released
  uint64_t age;        // when it was given back: the oldest leaves first
  const void* thread;  // the thread that gave it back (thread_mark)
};

// Tells the threads apart: a block a thread gave back itself is likely still in its core's
// caches, where one from another thread must first come over from the other core.
const void* thread_mark() {
  static thread_local const char mark = 0;
  return &mark;
}

// The cache, under its own lock; blocks are unmapped or freed outside it.
std::mutex g_cache_lock;
CachedBlock g_cache[kCacheBlocks];
size_t g_cache_count = 0;
size_t g_cache_total = 0;
uint64_t g_cache_clock = 0;

// Whether cached block `a` serves better than `b`: the smaller, then the one this thread gave
// back, then the one given back last.
bool serves_better(const CachedBlock& a, const CachedBlock& b, const void* me) {
  if (footprint(a.bytes) != footprint(b.bytes)) return footprint(a.bytes) < footprint(b.bytes);
  if ((a.thread == me) != (b.thread == me)) return a.thread == me;
  return a.age > b.age;
}

// A cached block for `bytes` from the same source (heap or mapping) and no more than twice as
// large, or null. A larger mapping loses its tail, so that it is released by its new size.
void* cache_take(size_t bytes) {
  const bool mapped = is_mapped(bytes);
  const size_t wanted = footprint(bytes);
  const void* me = thread_mark();
  CachedBlock found{nullptr, 0, 0, nullptr};
  {
    std::lock_guard<std::mutex> guard(g_cache_lock);
    size_t best = kCacheBlocks;
    for (size_t i = 0; i < g_cache_count; ++i) {
      const CachedBlock& c = g_cache[i];
      if (is_mapped(c.bytes) != mapped || c.bytes < bytes || footprint(c.bytes) < wanted) continue;
      if (!mapped && c.bytes / 2 > bytes) continue;
      if (best == kCacheBlocks || serves_better(c, g_cache[best], me)) best = i;
    }
    if (best == kCacheBlocks) return nullptr;
    found = g_cache[best];
    g_cache_total -= footprint(found.bytes);
    g_cache[best] = g_cache[--g_cache_count];
  }
  const size_t held = footprint(found.bytes);
  if (mapped && held > wanted) ::munmap(static_cast<uint8_t*>(found.block) + wanted, held - wanted);
  return found.block;
}

// Keeps the block for a later memory_allocate, making room by releasing the oldest ones.
void cache_put(void* block, size_t bytes) {
  const size_t held = footprint(bytes);
  if (bytes < kCachedFrom || held > kCacheBytes) {
    release_now(block, bytes);
    return;
  }
  CachedBlock leaving[kCacheBlocks];
  size_t left = 0;
  {
    std::lock_guard<std::mutex> guard(g_cache_lock);
    while (g_cache_count == kCacheBlocks || g_cache_total + held > kCacheBytes) {
      size_t oldest = 0;
      for (size_t i = 1; i < g_cache_count; ++i) {
        if (g_cache[i].age < g_cache[oldest].age) oldest = i;
      }
      leaving[left++] = g_cache[oldest];
      g_cache_total -= footprint(g_cache[oldest].bytes);
      g_cache[oldest] = g_cache[--g_cache_count];
    }
    g_cache[g_cache_count++] = {block, bytes, ++g_cache_clock, thread_mark()};
    g_cache_total += held;
  }
  for (size_t i = 0; i < left; ++i) release_now(leaving[i].block, leaving[i].bytes);
}

}  // namespace
#endif

void* memory_allocate_zeroed(size_t bytes) {
#ifndef BP_HEAP_ONLY
  if (is_mapped(bytes)) return map_aligned(bytes, false);
#endif
  return std::calloc(1, bytes ? bytes : 1);
}

void* memory_allocate(size_t bytes) {
#ifndef BP_HEAP_ONLY
  if (bytes >= kCachedFrom) {
    if (void* block = cache_take(bytes)) return block;
  }
  if (is_mapped(bytes)) return map_aligned(bytes, true);
#endif
  return std::malloc(bytes ? bytes : 1);
}

void memory_release(void* block, [[maybe_unused]] size_t bytes) {
  if (!block) return;
#ifndef BP_HEAP_ONLY
  cache_put(block, bytes);
#else
  std::free(block);
#endif
}

void memory_map_large_heap_blocks() {
#if defined(__GLIBC__)
  ::mallopt(M_MMAP_THRESHOLD, 64 * 1024);
#endif
}

}  // namespace bp
