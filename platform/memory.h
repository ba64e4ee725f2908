// Zeroed blocks for pixels (screen pages, image buffers). Large ones come straight from the
// system, aligned so that it can back them with huge pages: on a fresh 2 MiB picture one page
// fault then stands in for five hundred, which is most of the cost of a short run.
#pragma once
#include <cstddef>

namespace bp {

// `bytes` zeroed bytes, 16-aligned at least; null when memory runs out.
void* memory_allocate_zeroed(size_t bytes);
// Gives back a block of memory_allocate_zeroed, with the size it was asked for; null does nothing.
void memory_release(void* block, size_t bytes);

// For the program, not the library (whose host keeps its own allocator settings): heap blocks
// of 64 KiB and more get mappings of their own, for good. The window system's start grows
// tables of that size by realloc, which then moves their pages instead of copying them; the C
// library's own threshold would rise past them as soon as a larger block is freed.
void memory_map_large_heap_blocks();

}  // namespace bp
