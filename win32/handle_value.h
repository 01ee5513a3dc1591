// Inside win32/ only: handles cross the boundary as int64_t holding the Win32
// value, sign-extended, so the current-process pseudo handle is -1.
#pragma once

#include <windows.h>

#include <cstdint>

namespace quor::win32 {

template <typename T = HANDLE>
inline T asHandle(std::int64_t value) {
  return reinterpret_cast<T>(static_cast<std::intptr_t>(value));
}

inline std::int64_t handleValue(const void* handle) {
  return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(handle));
}

}  // namespace quor::win32
