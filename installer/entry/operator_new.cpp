// The program's C++ allocations come from the small-block lists; the
// aligned forms stay the standard library's.
#include <cstddef>
#include <new>

#include "runtime/small_blocks.h"

namespace {

void* allocateOrThrow(std::size_t size) {
  if (void* block = quor::small_blocks::allocate(size)) return block;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return quor::small_blocks::allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return quor::small_blocks::allocate(size);
}
void operator delete(void* block) noexcept { quor::small_blocks::release(block); }
void operator delete[](void* block) noexcept { quor::small_blocks::release(block); }
void operator delete(void* block, std::size_t) noexcept { quor::small_blocks::release(block); }
void operator delete[](void* block, std::size_t) noexcept { quor::small_blocks::release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept {
  quor::small_blocks::release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  quor::small_blocks::release(block);
}
