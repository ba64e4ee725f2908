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

}  // namespace bp
