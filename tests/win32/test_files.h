// Files and folders that Windows tests make and look at.
#pragma once

#include <windows.h>

#include <string>

#include "win32/files.h"
#include "win32/wide.h"

namespace quor::testing {

// Every byte of a file, read while writers may still have it open;
// "<missing>" when it cannot be opened.
inline std::string readFileBytes(const std::u16string& path) {
  HANDLE file = CreateFileW(win32::wide(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::string bytes;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
  CloseHandle(file);
  return bytes;
}

// The renames and deletions waiting for the next reboot as the registry
// holds them (NUL-ended source and target pairs), empty when none wait.
// Other tests add to them meanwhile, so the size is asked for until it holds.
inline std::u16string pendingFileRenames() {
  constexpr wchar_t kKey[] = L"System\\CurrentControlSet\\Control\\Session Manager";
  constexpr wchar_t kValue[] = L"PendingFileRenameOperations";
  for (;;) {
    DWORD size = 0;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kKey, kValue, RRF_RT_REG_MULTI_SZ, nullptr, nullptr,
                     &size) != ERROR_SUCCESS) {
      return u"";
    }
    std::u16string value(size / sizeof(wchar_t) + 2, u'\0');
    DWORD got = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    const LSTATUS status = RegGetValueW(HKEY_LOCAL_MACHINE, kKey, kValue, RRF_RT_REG_MULTI_SZ,
                                        nullptr, value.data(), &got);
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS) return u"";
    value.resize(got / sizeof(wchar_t));
    return value;
  }
}

// A file, or a folder with all it holds.
inline void removeTree(const FilePath& path) {
  if (win32::isDirectory(path)) {
    for (const std::u16string& name : win32::list(path)) removeTree(FilePath(path, name));
  }
  win32::remove(path);
}

}  // namespace quor::testing
