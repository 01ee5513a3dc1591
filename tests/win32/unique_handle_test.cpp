#include "win32/unique_handle.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace quor::win32 {
namespace {

std::int64_t value(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

bool isOpen(std::int64_t handle) {
  DWORD flags = 0;
  return GetHandleInformation(reinterpret_cast<HANDLE>(handle), &flags) != 0;
}

TEST(UniqueHandle, ClosesOnceOnEveryPath) {
  std::int64_t raw = value(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(isOpen(raw));
  {
    ScopedHandle first(raw);
    ScopedHandle second(std::move(first));
    EXPECT_FALSE(first.valid());
    EXPECT_TRUE(isOpen(raw));
  }
  EXPECT_FALSE(isOpen(raw));

  std::int64_t kept = value(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  { ScopedHandle owner(kept); EXPECT_EQ(owner.release(), kept); }
  EXPECT_TRUE(isOpen(kept));
  CloseHandle(reinterpret_cast<HANDLE>(kept));
}

TEST(UniqueHandle, ClosingKeepsTheLastError) {
  ScopedHandle owner(value(CreateEventW(nullptr, TRUE, FALSE, nullptr)));
  SetLastError(ERROR_FILE_NOT_FOUND);
  owner.reset();
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(UniqueHandle, InvalidValuesAreNotClosed) {
  ScopedHandle none(value(INVALID_HANDLE_VALUE));
  EXPECT_FALSE(none.valid());
  ScopedFindHandle find;
  EXPECT_FALSE(find.valid());
}

}  // namespace
}  // namespace quor::win32
