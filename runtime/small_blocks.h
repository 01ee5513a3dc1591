// Small blocks for the program's own allocations: a free list for each size
// up to 256 bytes, carved from 64 KiB pieces of the C heap and kept for
// reuse, so that the C heap sees a few dozen calls instead of thousands.
// Under Wine every C-heap call takes a lock and walks its own lists (about
// 60 ns a pair against glibc's 5), and a run builds some ten thousand small
// texts and paths. Larger blocks go to the C heap with the same header.
// Safe from any thread; blocks are aligned as the C heap aligns its own.
#pragma once

#include <cstddef>

namespace quor::small_blocks {

// Null when the memory is exhausted.
void* allocate(std::size_t size) noexcept;
// A block from allocate, or null.
void release(void* block) noexcept;

// The largest size served from the lists.
inline constexpr std::size_t kLargestSmall = 256;

}  // namespace quor::small_blocks
