#include "runtime/small_blocks.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace quor::small_blocks {

namespace {

// Each block starts with its size class, padded to the C heap's alignment
// (16 covers both Windows heaps and glibc's).
constexpr std::size_t kHeader = 16;
constexpr std::size_t kStep = 16;
constexpr std::size_t kClasses = kLargestSmall / kStep;
constexpr std::size_t kLargeClass = kClasses;
constexpr std::size_t kPiece = 64 * 1024;

struct FreeBlock {
  FreeBlock* next;
};

struct Pool {
  FreeBlock* free[kClasses] = {};
  char* carveAt = nullptr;
  char* carveEnd = nullptr;
  std::atomic_flag busy;  // clear
};

// Constant-initialised: usable by static constructors that allocate before
// any dynamic initialisation has run, and never destroyed.
constinit Pool pool;

class PoolLock {
 public:
  PoolLock() {
    while (pool.busy.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
  }
  ~PoolLock() { pool.busy.clear(std::memory_order_release); }
  PoolLock(const PoolLock&) = delete;
  PoolLock& operator=(const PoolLock&) = delete;
};

void* withHeader(char* block, std::size_t sizeClass) {
  *reinterpret_cast<std::size_t*>(block) = sizeClass;
  return block + kHeader;
}

// Under the lock. A piece's tail too short for this class is left unused.
char* carve(std::size_t whole) {
  if (static_cast<std::size_t>(pool.carveEnd - pool.carveAt) < whole) {
    char* piece = static_cast<char*>(std::malloc(kPiece));
    if (piece == nullptr) return nullptr;
    pool.carveAt = piece;
    pool.carveEnd = piece + kPiece;
  }
  char* block = pool.carveAt;
  pool.carveAt += whole;
  return block;
}

}  // namespace

void* allocate(std::size_t size) noexcept {
  if (size > kLargestSmall) {
    if (size > SIZE_MAX - kHeader) return nullptr;
    char* block = static_cast<char*>(std::malloc(size + kHeader));
    return block == nullptr ? nullptr : withHeader(block, kLargeClass);
  }
  const std::size_t sizeClass = size == 0 ? 0 : (size - 1) / kStep;
  const PoolLock lock;
  if (FreeBlock* reused = pool.free[sizeClass]) {
    pool.free[sizeClass] = reused->next;
    return reused;
  }
  char* block = carve(kHeader + (sizeClass + 1) * kStep);
  return block == nullptr ? nullptr : withHeader(block, sizeClass);
}

void release(void* block) noexcept {
  if (block == nullptr) return;
  char* start = static_cast<char*>(block) - kHeader;
  const std::size_t sizeClass = *reinterpret_cast<const std::size_t*>(start);
  if (sizeClass == kLargeClass) {
    std::free(start);
    return;
  }
  const PoolLock lock;
  auto* freed = static_cast<FreeBlock*>(block);
  freed->next = pool.free[sizeClass];
  pool.free[sizeClass] = freed;
}

}  // namespace quor::small_blocks
