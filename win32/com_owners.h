// COM owners inside win32/: ComInitialization pairs a successful CoInitialize
// with CoUninitialize, and ComInterface releases an interface pointer. Declare
// the interface owner after the initialization so it is released first.
#pragma once

#include <objbase.h>

#include <utility>

namespace quor::win32 {

class ComInitialization {
 public:
  // A failed CoInitialize (COM already set up in another mode) is not
  // undone; the next COM call reports what it means.
  ComInitialization() : initialized_(SUCCEEDED(CoInitialize(nullptr))) {}
  ~ComInitialization() {
    if (initialized_) CoUninitialize();
  }
  ComInitialization(const ComInitialization&) = delete;
  ComInitialization& operator=(const ComInitialization&) = delete;

 private:
  bool initialized_;
};

template <typename Interface>
class ComInterface {
 public:
  ComInterface() = default;
  ComInterface(ComInterface&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  ComInterface& operator=(ComInterface&& other) noexcept {
    if (this != &other) {
      reset();
      pointer_ = std::exchange(other.pointer_, nullptr);
    }
    return *this;
  }
  ComInterface(const ComInterface&) = delete;
  ComInterface& operator=(const ComInterface&) = delete;
  ~ComInterface() { reset(); }

  Interface* get() const { return pointer_; }
  Interface* operator->() const { return pointer_; }
  // For the out parameter of CoCreateInstance and QueryInterface.
  void** receive() {
    reset();
    return reinterpret_cast<void**>(&pointer_);
  }
  void reset() {
    if (pointer_ != nullptr) std::exchange(pointer_, nullptr)->Release();
  }

 private:
  Interface* pointer_ = nullptr;
};

}  // namespace quor::win32
