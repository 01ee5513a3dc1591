// ShellLink: one shell-link object of the Windows shell, with COM initialized
// for exactly its lifetime; every operation is one shell call, a failing
// HRESULT an OsError carrying it. writeShortcutLink writes one .lnk file.
#pragma once

#include <memory>
#include <string>

#include "win32/portable/shortcut_spec.h"

namespace quor::win32 {

class ShellLink {
 public:
  // CoInitialize, then CoCreateInstance of CLSID_ShellLink; when the creation
  // fails COM is uninitialized before the failure is raised.
  ShellLink();
  // Releases the link, then uninitializes COM.
  ~ShellLink();
  ShellLink(const ShellLink&) = delete;
  ShellLink& operator=(const ShellLink&) = delete;

  void setWorkingDirectory(const std::u16string& folder);
  void setPath(const std::u16string& path);
  void setIconLocation(const std::u16string& path, int index);
  void setArguments(const std::u16string& text);
  // IPersistFile::Save, the IPersistFile released before a failure is raised.
  void save(const std::u16string& file, bool remember);

 private:
  struct Com;
  std::unique_ptr<Com> com_;
};

// COM initialized on this thread while it lives: links written one after
// another share it, where each would set COM up and tear it down again.
class ComSession {
 public:
  ComSession();
  ~ComSession();
  ComSession(const ComSession&) = delete;
  ComSession& operator=(const ComSession&) = delete;

 private:
  struct Com;
  std::unique_ptr<Com> com_;
};

// Creates the link, sets the fields the ShortcutSpec has in the order working
// folder, path, icon, arguments, saves it to shortcut.linkFile without making it
// the current file, and releases it on every path. Raises IoErrors.
void writeShortcutLink(const ShortcutSpec& shortcut);

}  // namespace quor::win32
