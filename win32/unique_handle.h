// Move-only owners of Win32 handles: one template, one alias per kind. The
// value is held as int64_t so that this header needs no windows.h. Closing
// keeps the thread's last error, so an owner dying on a failure path never
// hides the error that made the path fail.
#pragma once

#include <cstdint>
#include <utility>

namespace quor::win32 {

template <typename Traits>
class UniqueOwner {
 public:
  UniqueOwner() = default;
  explicit UniqueOwner(std::int64_t value) : value_(value) {}
  UniqueOwner(UniqueOwner&& other) noexcept : value_(other.release()) {}
  UniqueOwner& operator=(UniqueOwner&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueOwner(const UniqueOwner&) = delete;
  UniqueOwner& operator=(const UniqueOwner&) = delete;
  ~UniqueOwner() { reset(); }

  std::int64_t get() const { return value_; }
  bool valid() const { return Traits::isValid(value_); }
  explicit operator bool() const { return valid(); }
  std::int64_t release() { return std::exchange(value_, Traits::invalid()); }
  void reset(std::int64_t value = Traits::invalid()) {
    std::int64_t old = std::exchange(value_, value);
    if (Traits::isValid(old)) Traits::close(old);
  }

 private:
  std::int64_t value_ = Traits::invalid();
};

// Kernel object handles: processes, threads, tokens, mutexes, files.
// Both 0 and INVALID_HANDLE_VALUE mean "none".
struct KernelHandleTraits {
  static constexpr std::int64_t invalid() { return 0; }
  static constexpr bool isValid(std::int64_t value) { return value != 0 && value != -1; }
  static void close(std::int64_t value);
};
using ScopedHandle = UniqueOwner<KernelHandleTraits>;

struct FindHandleTraits {
  static constexpr std::int64_t invalid() { return -1; }
  static constexpr bool isValid(std::int64_t value) { return value != 0 && value != -1; }
  static void close(std::int64_t value);
};
using ScopedFindHandle = UniqueOwner<FindHandleTraits>;

struct ModuleTraits {
  static constexpr std::int64_t invalid() { return 0; }
  static constexpr bool isValid(std::int64_t value) { return value != 0; }
  static void close(std::int64_t value);
};
using ScopedModule = UniqueOwner<ModuleTraits>;

struct LocalMemoryTraits {
  static constexpr std::int64_t invalid() { return 0; }
  static constexpr bool isValid(std::int64_t value) { return value != 0; }
  static void close(std::int64_t value);
};
using ScopedLocalMemory = UniqueOwner<LocalMemoryTraits>;

}  // namespace quor::win32
