// A fixture that fails a test which leaves a handle open. Wine answers
// GetProcessHandleCount with 0, so the count comes from the system's handle
// table (NtQuerySystemInformation, SystemHandleInformation), which Wine keeps.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

namespace quor::testing {

inline long processHandleCount() {
  DWORD count = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &count) && count != 0) return count;
  struct Entry {
    ULONG ownerProcessId;
    UCHAR objectType;
    UCHAR flags;
    USHORT handle;
    void* object;
    ACCESS_MASK access;
  };
  using Query = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);
  auto query = reinterpret_cast<Query>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  if (query == nullptr) return 0;
  std::vector<char> buffer(1 << 16);
  ULONG returned = 0;
  LONG status;
  const LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);
  while ((status = query(16, buffer.data(), static_cast<ULONG>(buffer.size()), &returned)) ==
         kInfoLengthMismatch) {
    buffer.resize(buffer.size() * 2);
  }
  if (status != 0) return 0;
  ULONG entries = *reinterpret_cast<ULONG*>(buffer.data());
  auto* table = reinterpret_cast<Entry*>(buffer.data() + sizeof(void*));
  long own = 0;
  for (ULONG i = 0; i < entries; ++i) {
    if (table[i].ownerProcessId == GetCurrentProcessId()) ++own;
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
    if (before_ != 0) EXPECT_EQ(processHandleCount(), before_) << "handles left open";
  }

 private:
  long before_ = 0;
};

}  // namespace quor::testing
