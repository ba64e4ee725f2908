// Blocks for pixels: zeroed, aligned and wholly writable at every size, the mapped ones (from
// 1 MiB) as much as the heap ones, and given back without a trace; given-back blocks serve
// later ones of other sizes and other threads, each to one holder at a time, and a thread gets
// back the block it gave back itself before one another thread gave back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/memory.h"

// AddressSanitizer builds give out heap blocks alone (platform/memory.cpp).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BP_TEST_ASAN 1
#endif
#endif
#ifndef BP_TEST_ASAN
#define BP_TEST_ASAN 0
#endif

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

// Sizes around the cache's edges: heap blocks from 64 KiB, mapped ones from 1 MiB, larger and
// smaller than the block given back before them.
constexpr size_t kReuseSizes[] = {(size_t{9} << 20) + 5, size_t{3} << 20, 800 * 600 * 4 + 63, (size_t{1} << 20) + 1,
                                  size_t{200} << 10, size_t{150} << 10, size_t{64} << 10, 1000, size_t{5} << 20};

TEST(Memory, GivenBackBlocksServeOtherSizesWhollyAndZeroedOnesStayZeroed) {
  for (size_t bytes : kReuseSizes) {
    auto* block = static_cast<uint8_t*>(memory_allocate(bytes));
    ASSERT_NE(block, nullptr) << bytes;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << bytes;
    std::memset(block, 0xA5, bytes);
    memory_release(block, bytes);
    // Fresh memory whatever waits in the cache.
    auto* zeroed = static_cast<uint8_t*>(memory_allocate_zeroed(bytes));
    ASSERT_NE(zeroed, nullptr) << bytes;
    EXPECT_TRUE(std::all_of(zeroed, zeroed + bytes, [](uint8_t b) { return b == 0; })) << bytes;
    memory_release(zeroed, bytes);
  }
}

TEST(Memory, ThreadsShareTheCacheButNeverABlock) {
  constexpr int kThreads = 4, kRounds = 150;
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < kRounds; ++i) {
        const size_t bytes = kReuseSizes[static_cast<size_t>(i + t) % std::size(kReuseSizes)];
        auto* block = static_cast<uint8_t*>(memory_allocate(bytes));
        if (!block) {
          ++failures[static_cast<size_t>(t)];
          continue;
        }
        const auto mark = static_cast<uint8_t>(t * 64 + i % 64);
        std::memset(block, mark, bytes);
        std::this_thread::yield();
        // Another holder of the same memory would have written its own mark.
        if (block[0] != mark || block[bytes / 2] != mark || block[bytes - 1] != mark) ++failures[static_cast<size_t>(t)];
        memory_release(block, bytes);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[static_cast<size_t>(t)], 0) << "thread " << t;
}

TEST(Memory, AThreadGetsBackItsOwnBlockBeforeAnotherThreadsNewerOne) {
#if defined(__SANITIZE_ADDRESS__) || BP_TEST_ASAN
  GTEST_SKIP() << "under AddressSanitizer every block comes from the heap, and nothing waits in a cache";
#endif
  constexpr size_t kBytes = 800 * 600 * 4 + 32;
  void* mine = memory_allocate(kBytes);
  void* theirs[2] = {};
  std::thread([&] {
    for (void*& block : theirs) block = memory_allocate(kBytes);
  }).join();
  ASSERT_NE(mine, nullptr);
  ASSERT_TRUE(theirs[0] && theirs[1]);
  // Given back in turns: another thread's before this one's and after it.
  std::thread([&] { memory_release(theirs[0], kBytes); }).join();
  memory_release(mine, kBytes);
  std::thread([&] { memory_release(theirs[1], kBytes); }).join();
  void* again = memory_allocate(kBytes);
  EXPECT_EQ(again, mine);
  memory_release(again, kBytes);
}

}  // namespace
}  // namespace bp
