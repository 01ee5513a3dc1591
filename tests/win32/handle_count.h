// A fixture that fails a test which leaves a handle open, and a probe of
// another process's handles. Wine answers
// GetProcessHandleCount with 0, so there the count comes from probing the
// process's own handle values. Asking for the system's whole handle table
// instead crashed Wine's server while other processes were starting.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>

namespace quor::testing {

inline long processHandleCount() {
  DWORD count = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &count) && count != 0) return count;
  // Handle values are multiples of four, handed out lowest free first.
  const std::uintptr_t kProbedValues = 0x4000;
  long own = 0;
  DWORD flags = 0;
  for (std::uintptr_t value = 4; value < kProbedValues; value += 4) {
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++own;
  }
  return own;
}

// The C++ runtime makes a few kernel objects of its own once per process, on
// its first throw, and the system keeps the named-object folder open from the
// first named object on; both happen before the first count.
inline void warmUpRuntime() {
  static const bool done = [] {
    try {
      throw 0;
    } catch (int) {
    }
    CloseHandle(CreateEventW(nullptr, TRUE, FALSE, L"quor-test-warm-up"));
    return true;
  }();
  (void)done;
}

class HandleCountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    warmUpRuntime();
    before_ = processHandleCount();
  }
  void TearDown() override {
    if (before_ != 0) {
      EXPECT_EQ(processHandleCount(), before_) << "handles left open";
    }
  }

 private:
  long before_ = 0;
};

// Whether a handle value is open in a process this one may take handles from.
inline bool handleOpenIn(HANDLE process, HANDLE handle) {
  HANDLE copy = nullptr;
  if (!DuplicateHandle(process, handle, GetCurrentProcess(), &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return false;
  }
  CloseHandle(copy);
  return true;
}

}  // namespace quor::testing
