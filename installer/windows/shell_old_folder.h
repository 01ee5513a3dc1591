// The shell's answers for chooseFolderToClean: a folder's names, whether a
// folder is one of the shell's, and the protected-mode folder.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "installer/folder_to_clean.h"
#include "win32/portable/file_identity.h"

namespace quor {

class ShellOldFolder final : public OldFolderQuestions {
 public:
  explicit ShellOldFolder(std::int64_t userToken) : userToken_(userToken) {}
  std::optional<FilePath> resolve(const FilePath& folder) override;
  std::vector<std::u16string> namesIn(const FilePath& folder) override;
  // The folders are asked for once, on the first question.
  bool isShellFolder(const FilePath& folder) override;
  // Not created when missing: a folder that is not there is shared by no one.
  std::optional<FilePath> protectedModeFolder() override;

 private:
  std::int64_t userToken_;
  std::optional<std::vector<FilePath>> shellFolders_;
  std::vector<FileIdentity> shellIdentities_;
};

}  // namespace quor
