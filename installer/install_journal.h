// InstallJournal: the files and folders this installation created, in
// creation order, so that an aborted installation can undo them from last
// to first. A path is recorded before the step that creates it, so a
// half-written file is undone too. The journal borrows the InstallFiles.
#pragma once

#include <vector>

#include "installer/install_files.h"
#include "win32/portable/file_path.h"

namespace quor {

class InstallJournal {
 public:
  explicit InstallJournal(InstallFiles& files) : files_(files) {}

  // Records a file the installation is about to write.
  void record(FilePath path) { add(std::move(path), false); }
  // Makes the folder and every missing folder above it, outermost first,
  // recording only those that did not exist. True when the folder exists as
  // a directory afterwards; false for an existing plain file, a folder
  // without parent (a drive root or a bare name) or a failed creation.
  bool makeDirs(const FilePath& folder);
  // Removes the recorded paths from last to first: folders only when empty,
  // everything else as a file; failures are passed over. A file's path that
  // holds a folder is left alone: writing never makes one, so it was there
  // before.
  void rollback();

  const std::vector<FilePath>& paths() const { return paths_; }
  InstallFiles& files() const { return files_; }

 private:
  void add(FilePath path, bool folder) {
    paths_.push_back(std::move(path));
    folders_.push_back(folder);
  }

  InstallFiles& files_;
  std::vector<FilePath> paths_;
  std::vector<bool> folders_;  // per path: recorded by makeDirs
};

}  // namespace quor
