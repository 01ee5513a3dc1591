// Which folder the removal of an old installation cleans. The record's
// "InstallDir" is outside input (any program of the user can change it), so
// it is cleaned only when it is plainly the product's; otherwise the folder
// this run installs into is. The shell answers through OldFolderQuestions;
// the decisions and texts are here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win32/portable/file_path.h"

namespace quor {

class OldFolderQuestions {
 public:
  virtual ~OldFolderQuestions() = default;
  // The full path the system resolves the folder to (long form, "." and
  // ".." resolved); none when it cannot be resolved.
  virtual std::optional<FilePath> resolve(const FilePath& folder) = 0;
  // The folder's entry names; empty when it cannot be listed.
  virtual std::vector<std::u16string> namesIn(const FilePath& folder) = 0;
  // Whether the folder is one of the shell's (Documents, Desktop, Downloads,
  // the Start menu, application data, the temporary folder, the system's
  // folders, ...) or the user's profile folder, by identity: whatever
  // spelling, junction or link reaches it.
  virtual bool isShellFolder(const FilePath& folder) = 0;
  // The low-integrity local application-data folder, which protected-mode
  // installs share with other programs; none when the system has none.
  virtual std::optional<FilePath> protectedModeFolder() = 0;
};

struct FolderToClean {
  FilePath folder;
  // Shared with other programs: only the product's own names are removed
  // there, and the folder itself stays.
  bool shared = false;
};

struct CleanChoice {
  FolderToClean target;
  // Why the record's folder was passed over, for a WARNING; none when not.
  std::optional<std::u16string> passedOver;
};

// Holds the client executable (clientName, ignoring case) or a module
// description ("<module>-<version>-<instance>-module.xml").
bool holdsProductFiles(const std::vector<std::u16string>& names, std::u16string_view clientName);

// The record's folder, as the system resolves it, when it is spelled as an
// absolute local path the system reads as written (whyNotPlainSpelling) and
// is the product's: this run's folder, or a folder that
// holds the product's files and is neither a drive root nor a shell folder
// (the protected-mode folder is cleaned as a shared one). Else this run's
// folder, with the reason.
CleanChoice chooseFolderToClean(const std::optional<std::u16string>& recordFolder,
                                const FilePath& runFolder, std::u16string_view clientName,
                                OldFolderQuestions& ask);

}  // namespace quor
