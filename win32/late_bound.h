// Inside win32/ only: a process-wide slot for one optional system function,
// filled on first use and asked again only while it is empty. Concurrent
// first uses store the same answer, so the slot needs no lock.
#pragma once

#include <windows.h>

#include <atomic>

#include "win32/library_loader.h"

namespace quor::win32 {

template <typename Function>
class LateBoundFunction {
 public:
  constexpr LateBoundFunction(const char16_t* library, const char* name)
      : library_(library), name_(name) {}
  // A function that newer systems export from a library the process has
  // already mapped, and older ones only from another: the first is asked first.
  constexpr LateBoundFunction(const char16_t* library, const char* name,
                              const char16_t* olderLibrary, const char* olderName)
      : library_(library), name_(name), olderLibrary_(olderLibrary), olderName_(olderName) {}

  // nullptr when the function is missing, with the last error set to 120.
  Function* get() {
    void* address = slot_.load(std::memory_order_acquire);
    if (address == nullptr) {
      address = lookupFunction(library_, name_);
      if (address == nullptr && olderLibrary_ != nullptr) {
        address = lookupFunction(olderLibrary_, olderName_);
      }
      slot_.store(address != nullptr ? address : unavailableMark(), std::memory_order_release);
    }
    if (address == unavailableMark()) {
      SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
      return nullptr;
    }
    return reinterpret_cast<Function*>(address);
  }

  bool lookedUp() const { return slot_.load() != nullptr; }
  // Test seams: as on a system without the function, or not yet asked.
  void markUnavailable() { slot_.store(unavailableMark()); }
  void forget() { slot_.store(nullptr); }

 private:
  static void* unavailableMark() {
    static char mark;
    return &mark;
  }

  const char16_t* library_;
  const char* name_;
  const char16_t* olderLibrary_ = nullptr;
  const char* olderName_ = nullptr;
  std::atomic<void*> slot_{nullptr};
};

}  // namespace quor::win32
