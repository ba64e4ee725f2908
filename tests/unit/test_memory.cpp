// Blocks for pixels: zeroed, aligned and wholly writable at every size, the mapped ones (from
// 1 MiB) as much as the heap ones, and given back without a trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/memory.h"

namespace bp {
namespace {

TEST(Memory, BlocksAreZeroedAlignedAndWritableToTheirLastByte) {
  const size_t sizes[] = {0, 1, 4096, (size_t{1} << 20) - 1, size_t{1} << 20, 800 * 600 * 4 + 32 + 31,
                          size_t{3} << 20, (size_t{9} << 20) + 5};
  for (size_t bytes : sizes) {
    auto* block = static_cast<uint8_t*>(memory_allocate_zeroed(bytes));
    ASSERT_NE(block, nullptr) << bytes;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << bytes;
    EXPECT_TRUE(std::all_of(block, block + bytes, [](uint8_t b) { return b == 0; })) << bytes;
    std::memset(block, 0xA5, bytes);
    if (bytes > 0) {
      EXPECT_EQ(block[bytes - 1], 0xA5) << bytes;
    }
    memory_release(block, bytes);
  }
  memory_release(nullptr, 1 << 20);
}

}  // namespace
}  // namespace bp
