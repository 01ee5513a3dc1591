// One of the user's shell folders pointed elsewhere while the object lives:
// Wine's shell reads HKCU "User Shell Folders" on every lookup and copies
// the answer into "Shell Folders", so both values are saved and put back.
#pragma once

#include <optional>
#include <string>

namespace quor::e2e {

class ShellFolderRedirect {
 public:
  // `name` is the value's name: "AppData", "Programs", or a known folder's
  // GUID in braces.
  ShellFolderRedirect(std::wstring name, const std::wstring& folder);
  ~ShellFolderRedirect();
  ShellFolderRedirect(const ShellFolderRedirect&) = delete;
  ShellFolderRedirect& operator=(const ShellFolderRedirect&) = delete;

 private:
  struct Saved {
    unsigned long type = 0;
    std::wstring data;
  };
  std::wstring name_;
  std::optional<Saved> user_, resolved_;
};

}  // namespace quor::e2e
