// Blocks for pixels (screen pages, image buffers) and large scratch blocks. Large ones come
// straight from the system, aligned so that it can back them with huge pages: on a fresh 2 MiB
// picture one page fault then stands in for five hundred, which is most of the cost of a short
// run. Blocks of 64 KiB and more that are given back wait in a small cache shared by all threads
// (at most 16 blocks and 64 MiB) for memory_allocate, so that a batch of pictures reuses the
// pages of the one before instead of faulting fresh ones in and unmapping them again.
#pragma once
#include <cstddef>

namespace bp {

// `bytes` zeroed bytes, 16-aligned at least; null when memory runs out. Always fresh memory.
void* memory_allocate_zeroed(size_t bytes);
// `bytes` bytes whose contents are left over from an earlier block (or zero), 16-aligned at
// least; null when memory runs out. For callers that write every byte before it is read.
void* memory_allocate(size_t bytes);
// Gives back a block of either, with the size it was asked for; null does nothing. Any thread.
void memory_release(void* block, size_t bytes);

// For the program, not the library (whose host keeps its own allocator settings): heap blocks
// of 64 KiB and more get mappings of their own, for good. The window system's start grows
// tables of that size by realloc, which then moves their pages instead of copying them; the C
// library's own threshold would rise past them as soon as a larger block is freed.
void memory_map_large_heap_blocks();

}  // namespace bp
