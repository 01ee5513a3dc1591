#include "installer/windows/shell_old_folder.h"

#include <algorithm>

#include "runtime/failures.h"
#include "win32/files.h"
#include "win32/path_identity.h"
#include "win32/shell_folders.h"

namespace quor {

namespace {

constexpr std::uint32_t kFolderCurrent = 0;  // SHGFP_TYPE_CURRENT

// The user's and the machine's shell folders (CSIDL values): the profile,
// the desktop, documents, media, favourites, the Start menu and its
// programs and start-up folders, recent, send-to and templates, both
// application-data folders, the web cache, cookies and history, fonts, the
// network and printer neighbourhoods, the CD burning area, and Windows,
// System and the program-files folders.
constexpr int kShellFolders[] = {
    0x28, 0x10, 0x05, 0x0D, 0x0E, 0x27, 0x06, 0x0B, 0x02, 0x07, 0x08, 0x09, 0x15, 0x1A,
    0x1C, 0x20, 0x21, 0x22, 0x14, 0x13, 0x1B, 0x3B, 0x30, 0x19, 0x2E, 0x16, 0x17, 0x18,
    0x23, 0x24, 0x25, 0x29, 0x26, 0x2A, 0x2B, 0x2C,
};

std::optional<std::u16string> knownFolder(const Bytes& id, std::int64_t token) {
  try {
    return win32::knownFolderPath(id, 0, token);
  } catch (const IoError&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<FilePath> ShellOldFolder::resolve(const FilePath& folder) {
  return win32::resolvedPath(folder.text());
}

std::vector<std::u16string> ShellOldFolder::namesIn(const FilePath& folder) {
  return win32::list(folder);
}

bool ShellOldFolder::isShellFolder(const FilePath& folder) {
  if (!shellFolders_) {
    std::vector<FilePath> found;
    for (int csidl : kShellFolders) {
      if (auto path = win32::folderPath(csidl, userToken_, kFolderCurrent)) found.emplace_back(*path);
    }
    for (const Bytes* id : {&win32::kDownloadsId, &win32::kLocalAppDataLowId}) {
      if (auto path = knownFolder(*id, userToken_)) found.emplace_back(*path);
    }
    try {
      found.emplace_back(win32::tempFolder());
    } catch (const IoError&) {
    }
    std::vector<FilePath> spellings = found;
    for (const FilePath& shell : found) {
      if (auto identity = win32::fileIdentity(shell, true)) shellIdentities_.push_back(*identity);
      if (auto resolved = win32::resolvedPath(shell.text())) spellings.push_back(*resolved);
    }
    shellFolders_ = std::move(spellings);
  }
  if (std::find(shellFolders_->begin(), shellFolders_->end(), folder) != shellFolders_->end()) {
    return true;
  }
  // Followed through a junction or link: the folder it reaches.
  const std::optional<FileIdentity> identity = win32::fileIdentity(folder, true);
  return identity && std::find(shellIdentities_.begin(), shellIdentities_.end(), *identity) !=
                         shellIdentities_.end();
}

std::optional<FilePath> ShellOldFolder::protectedModeFolder() {
  std::optional<std::u16string> path = knownFolder(win32::kLocalAppDataLowId, userToken_);
  if (!path) return std::nullopt;
  return FilePath(*path);
}

}  // namespace quor
