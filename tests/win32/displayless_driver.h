// Under Wine without an X display no window (and no working console) can be
// made unless Wine uses its display-less driver. useDisplaylessDriver selects
// it for the processes started afterwards. It stays selected: without a
// display the other driver cannot work anyway, and tests running at the same
// time must not see it switched back under them. Windows has no such key.
#pragma once

#include <windows.h>

namespace quor::testing {

inline void useDisplaylessDriver() {
  bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  if (!wine || GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) != 0) return;
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\Drivers", 0, nullptr, 0, KEY_SET_VALUE,
                      nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return;
  }
  RegSetValueExW(key, L"Graphics", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"null"),
                 5 * sizeof(wchar_t));
  RegCloseKey(key);
}

}  // namespace quor::testing
