// The small-block lists: blocks that hold what is written into them, come
// back for the same size once released, and stay apart across threads.
#include "runtime/small_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace quor::small_blocks {
namespace {

// Every size class and its edges, the largest small size and the first
// large ones, each filled to its end and checked after all were made.
TEST(SmallBlocksTest, EveryBlockHoldsItsBytesAndIsAlignedAsTheCHeapAligns) {
  std::vector<std::size_t> sizes{0, 1, 15, 16, 17, 31, 32, 100, 255, kLargestSmall,
                                 kLargestSmall + 1, 4096, 200000};
  std::vector<std::pair<unsigned char*, std::size_t>> blocks;
  for (int round = 0; round < 50; ++round) {
    for (std::size_t size : sizes) {
      auto* block = static_cast<unsigned char*>(allocate(size));
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % (2 * sizeof(void*)), 0u);
      std::memset(block, static_cast<int>(blocks.size() & 0xFF), size);
      blocks.emplace_back(block, size);
    }
  }
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const auto [block, size] = blocks[i];
    for (std::size_t at = 0; at < size; ++at) {
      ASSERT_EQ(block[at], static_cast<unsigned char>(i & 0xFF)) << "block " << i << " byte " << at;
    }
  }
  for (const auto& [block, size] : blocks) release(block);
  release(nullptr);
}

TEST(SmallBlocksTest, AReleasedBlockServesTheNextRequestOfItsSize) {
  void* first = allocate(40);
  release(first);
  void* again = allocate(33);  // the same sixteen-byte class
  EXPECT_EQ(again, first);
  void* other = allocate(64);  // the next class
  EXPECT_NE(other, first);
  release(again);
  release(other);
}

TEST(SmallBlocksTest, ThreadsNeverShareABlock) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  std::vector<std::thread> threads;
  std::vector<int> faults(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &faults] {
      std::vector<std::pair<unsigned char*, std::size_t>> held;
      for (int i = 0; i < kRounds; ++i) {
        const std::size_t size = 1 + static_cast<std::size_t>((i * 37 + t * 11) % 300);
        auto* block = static_cast<unsigned char*>(allocate(size));
        std::memset(block, t + 1, size);
        held.emplace_back(block, size);
        if (held.size() > 64 || i % 3 == 0) {
          auto [old, oldSize] = held.front();
          held.erase(held.begin());
          for (std::size_t at = 0; at < oldSize; ++at) faults[t] += old[at] != t + 1;
          release(old);
        }
      }
      for (auto [block, size] : held) release(block);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(faults[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace quor::small_blocks
