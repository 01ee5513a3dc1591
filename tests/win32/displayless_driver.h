// Under Wine without an X display no window (and no working console) can be
// made unless Wine uses its display-less driver; while alive, this switches
// to it for the processes started meanwhile (Windows has no such key and no
// such need).
#pragma once

#include <windows.h>

#include <cwchar>

namespace quor::testing {

class DisplaylessDriver {
 public:
  DisplaylessDriver() {
    bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    if (!wine || GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) != 0) return;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\Drivers", 0, nullptr, 0,
                        KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr, &key_, nullptr) != ERROR_SUCCESS) {
      key_ = nullptr;
      return;
    }
    DWORD size = sizeof previous_;
    hadValue_ = RegQueryValueExW(key_, L"Graphics", nullptr, nullptr,
                                 reinterpret_cast<BYTE*>(previous_), &size) == ERROR_SUCCESS;
    RegSetValueExW(key_, L"Graphics", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"null"),
                   5 * sizeof(wchar_t));
  }
  ~DisplaylessDriver() {
    if (key_ == nullptr) return;
    if (hadValue_) {
      RegSetValueExW(key_, L"Graphics", 0, REG_SZ, reinterpret_cast<const BYTE*>(previous_),
                     static_cast<DWORD>((wcslen(previous_) + 1) * sizeof(wchar_t)));
    } else {
      RegDeleteValueW(key_, L"Graphics");
    }
    RegCloseKey(key_);
  }

 private:
  HKEY key_ = nullptr;
  bool hadValue_ = false;
  wchar_t previous_[64] = {};
};

}  // namespace quor::testing
