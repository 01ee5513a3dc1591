// UninstallJournal: the best-effort deletions of one removal. A file that
// cannot be deleted (usually one in use) is moved onto a unique "quo"
// temporary file, so that its name is free for the new installation; what
// stays behind is listed for deletion at the next reboot.
//
// Kept for a rollback (keepInto): files are renamed into a kept folder
// beside the installation folder (on its volume, so a file in use moves
// too), each handed to the InstallJournal with its copy; folders wait for
// the commit; registry trees are read before they go. The InstallJournal's
// rollback then gives everything back, or commit deletes what was kept.
//
// Every deletion, move and reboot schedule asks the journal's OwnerCheck
// first; the removal names the product's places there (owner()).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "installer/install_journal.h"
#include "installer/owner_check.h"
#include "installer/windows/leftovers.h"
#include "win32/portable/file_path.h"

namespace quor {

class UninstallJournal {
 public:
  // Deletes at once and remembers nothing across runs.
  UninstallJournal();
  // Deletes at once; copies it cannot delete by the end are remembered.
  explicit UninstallJournal(Leftovers& leftovers);

  // What the product's places are, and whether a path lies in them.
  OwnerCheck& owner() { return owner_; }

  // From now on keeps what it takes, for the keeper's rollback; the kept
  // folder is made on first need, remembered in the leftovers before.
  void keepInto(InstallJournal& keeper, FilePath keptFolder);
  bool keeping() const { return keeper_ != nullptr; }

  // True when the file is gone, kept or moved into the temporary folder;
  // false when it was moved within its own folder or only deferred. An
  // IoError never leaves here; other failures pass.
  bool deleteFile(const std::u16string& path);
  // The folder must be empty; a folder that stays is deferred. While
  // keeping, an existing folder waits for the commit.
  bool deleteFolder(const std::u16string& path);
  // While keeping: the tree (or value) is read now, for the rollback.
  void keepKeyTree(std::int64_t root, const std::u16string& path,
                   std::vector<std::u16string> spared = {});
  void keepValue(std::int64_t root, const std::u16string& keyPath, const std::u16string& name);
  // Whether keepKeyTree found root\path not there: the removal that follows
  // need not ask again (it only takes keys away).
  bool sawAbsentKey(std::int64_t root, std::u16string_view path) const;
  // Deletes the copies earlier runs left, remembered or, for the kept
  // folders beside `folder`, recognisable (none without leftovers).
  void sweepLeftovers(const std::optional<FilePath>& folder);

  // The end of a run that stands: deletes what was kept (files in use are
  // moved aside by the rules above) and the folders that waited, except
  // those holding a written path; tries once more the copies moved aside,
  // remembers those still in use, and schedules the deferred deletions
  // except the paths written. `written` is what the new installation wrote.
  void commit(const std::vector<FilePath>& written);
  // Hands every deferred path to the system (delete at the next reboot);
  // a refusal is logged and the next entry tried.
  void scheduleDeferred();

  // "f" + a file's absolute path or "d" + a folder's, in the order deferred.
  const std::vector<std::u16string>& deferred() const { return deferred_; }
  // The copies moved aside (temporary names) that this run made.
  const std::vector<std::u16string>& movedAside() const { return movedAside_; }
  bool moveToTemporaryFolderFailed() const { return moveToTemporaryFolderFailed_; }

 private:
  bool keepFile(const std::u16string& path);
  bool makeKeptFolder();
  bool moveIntoTemporaryFolder(const std::u16string& path);
  bool moveIntoOwnFolder(const std::u16string& path);
  void movedAway(const std::u16string& path, const std::u16string& copy);
  void discard(const std::optional<std::u16string>& temporary);
  bool holdsWritten(const std::u16string& path, bool folder,
                    const std::vector<FilePath>& written);
  void deleteKept();
  void retryMovedAside();
  void scheduleDeferredExcept(const std::vector<FilePath>& written);

  OwnerCheck owner_;
  Leftovers* leftovers_ = nullptr;
  InstallJournal* keeper_ = nullptr;
  std::optional<FilePath> keptFolder_;
  std::u16string keptToken_;
  bool keptFolderMade_ = false;
  bool keptFolderFailed_ = false;
  int keptCount_ = 0;
  std::vector<std::u16string> waitingFolders_;
  std::vector<std::u16string> deferred_;
  std::vector<std::u16string> movedAside_;
  std::vector<std::pair<std::int64_t, std::u16string>> absentKeys_;
  std::optional<std::u16string> temporaryFolder_;
  bool moveToTemporaryFolderFailed_ = false;
};

// Where a removal of `folder` keeps what it takes: beside it, or in the
// temporary folder when it has no parent there. The name is not taken yet.
FilePath keptFolderFor(const FilePath& folder);

}  // namespace quor
