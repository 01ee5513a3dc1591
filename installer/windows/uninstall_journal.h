// UninstallJournal: the best-effort deletions of one removal. A file that
// cannot be deleted (usually one in use) is moved onto a unique "quo"
// temporary file, so that its name is free for the new installation; what
// stays behind is listed for deletion at the next reboot.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quor {

class UninstallJournal {
 public:
  // True when the file is gone or was moved into the temporary folder;
  // false when it was moved within its own folder or only deferred. An
  // IoError never leaves here; other failures pass.
  bool deleteFile(const std::u16string& path);
  // The folder must be empty; a folder that stays is deferred.
  bool deleteFolder(const std::u16string& path);
  // Hands every deferred path to the system (delete at the next reboot);
  // a refusal is logged and the next entry tried.
  void scheduleDeferred();

  // "f" + a file's absolute path or "d" + a folder's, in the order deferred.
  const std::vector<std::u16string>& deferred() const { return deferred_; }
  bool moveToTemporaryFolderFailed() const { return moveToTemporaryFolderFailed_; }

 private:
  bool moveIntoTemporaryFolder(const std::u16string& path);
  bool moveIntoOwnFolder(const std::u16string& path);

  std::vector<std::u16string> deferred_;
  std::optional<std::u16string> temporaryFolder_;
  bool moveToTemporaryFolderFailed_ = false;
};

}  // namespace quor
