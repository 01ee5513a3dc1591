#include "e2e/support/shell_folder_redirect.h"

#include <windows.h>

#include <utility>
#include <vector>

namespace quor::e2e {

namespace {

const wchar_t kUserShellFolders[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
const wchar_t kShellFolders[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

template <typename Saved>
std::optional<Saved> readValue(const wchar_t* key, const std::wstring& name) {
  DWORD type = 0, size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, key, name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type,
                   nullptr, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
  if (RegGetValueW(HKEY_CURRENT_USER, key, name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type,
                   data.data(), &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return Saved{type, std::wstring(data.data())};
}

void writeValue(const wchar_t* key, const std::wstring& name, DWORD type,
                const std::wstring& data) {
  RegSetKeyValueW(HKEY_CURRENT_USER, key, name.c_str(), type, data.c_str(),
                  static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
}

template <typename Saved>
void restoreValue(const wchar_t* key, const std::wstring& name, const std::optional<Saved>& saved) {
  if (saved) {
    writeValue(key, name, saved->type, saved->data);
  } else {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, key, name.c_str());
  }
}

}  // namespace

ShellFolderRedirect::ShellFolderRedirect(std::wstring name, const std::wstring& folder)
    : name_(std::move(name)),
      user_(readValue<Saved>(kUserShellFolders, name_)),
      resolved_(readValue<Saved>(kShellFolders, name_)) {
  writeValue(kUserShellFolders, name_, REG_EXPAND_SZ, folder);
  writeValue(kShellFolders, name_, REG_SZ, folder);
}

ShellFolderRedirect::~ShellFolderRedirect() {
  restoreValue(kUserShellFolders, name_, user_);
  restoreValue(kShellFolders, name_, resolved_);
}

}  // namespace quor::e2e
