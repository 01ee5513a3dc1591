#include "e2e/support/fault_drive.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace quor::e2e {

namespace {

const wchar_t kShellFolders[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
// Larger than this, Q: is not the tmpfs the test command mounts.
constexpr std::uint64_t kLargestSmallDrive = 64ull << 20;

void setAppData(const std::wstring& value) {
  RegSetKeyValueW(HKEY_CURRENT_USER, kShellFolders, L"AppData", REG_EXPAND_SZ, value.c_str(),
                  static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

std::optional<std::string> fullDriveMissing() {
  ULARGE_INTEGER available, total, free;
  if (!GetDiskFreeSpaceExW(kFullDrive.c_str(), &available, &total, &free)) {
    return "there is no drive Q: (the test command mounts a small tmpfs there when it may "
           "mount file systems, see tests/e2e/support/fault_drive.sh)";
  }
  if (total.QuadPart > kLargestSmallDrive) return "drive Q: is not a small file system";
  return std::nullopt;
}

std::uint64_t freeBytes(const std::wstring& root) {
  ULARGE_INTEGER available{}, total{}, free{};
  GetDiskFreeSpaceExW(root.c_str(), &available, &total, &free);
  return available.QuadPart;
}

bool fillLeaving(const std::wstring& filler, std::uint64_t room) {
  std::wstring root = filler.substr(0, 3);
  std::uint64_t available = freeBytes(root);
  if (available < room) return false;
  HANDLE file = CreateFileW(filler.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::vector<char> chunk(1 << 20, 'f');
  for (std::uint64_t left = available - room; left > 0;) {
    DWORD part = static_cast<DWORD>(std::min<std::uint64_t>(left, chunk.size()));
    DWORD written = 0;
    if (!WriteFile(file, chunk.data(), part, &written, nullptr) || written != part) break;
    left -= part;
  }
  CloseHandle(file);
  return freeBytes(root) == room;
}

AppDataRedirect::AppDataRedirect(const std::wstring& folder) {
  wchar_t value[MAX_PATH] = {};
  DWORD size = sizeof value;
  saved_ = RegGetValueW(HKEY_CURRENT_USER, kShellFolders, L"AppData",
                        RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, value, &size) == ERROR_SUCCESS;
  original_ = value;
  setAppData(folder);
}

AppDataRedirect::~AppDataRedirect() {
  if (saved_) {
    setAppData(original_);
  } else {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kShellFolders, L"AppData");
  }
}

}  // namespace quor::e2e
