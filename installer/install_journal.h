// InstallJournal: the files and folders this installation created, in
// creation order, so that an aborted installation can undo them from last
// to first, and what the removal of the old installation kept, so that the
// same rollback gives the old installation back. A path is recorded before
// the step that creates it, so a half-written file is undone too. The
// journal borrows the InstallFiles.
#pragma once

#include <memory>
#include <vector>

#include "installer/install_files.h"
#include "win32/portable/file_path.h"

namespace quor {

// Something the removal took away (a key tree, a value), able to put itself
// back; putBack absorbs and logs its own failures.
class KeptItem {
 public:
  virtual ~KeptItem() = default;
  virtual void putBack() = 0;
};

// A file of the old installation moved aside (renamed) rather than deleted.
struct KeptFile {
  FilePath original;
  FilePath copy;
};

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

  // What the removal kept, in the order it was taken.
  void keepFile(FilePath original, FilePath copy);
  void keep(std::unique_ptr<KeptItem> item);

  // Removes the recorded paths from last to first: folders only when empty,
  // everything else as a file; failures are passed over. A file's path that
  // holds a folder is left alone: writing never makes one, so it was there
  // before. Then puts back what the removal kept, last taken first: files
  // moved back to their paths, items asked to put themselves back. Both
  // lists are empty afterwards, so a second rollback does nothing.
  void rollback();

  const std::vector<FilePath>& paths() const { return paths_; }
  const std::vector<KeptFile>& keptFiles() const { return keptFiles_; }
  InstallFiles& files() const { return files_; }

 private:
  void add(FilePath path, bool folder) {
    paths_.push_back(std::move(path));
    folders_.push_back(folder);
  }

  // One of the kept things in taking order: a file (item empty) or an item.
  struct Kept {
    std::size_t file = 0;
    std::unique_ptr<KeptItem> item;
  };

  InstallFiles& files_;
  std::vector<FilePath> paths_;
  std::vector<bool> folders_;  // per path: recorded by makeDirs
  std::vector<KeptFile> keptFiles_;
  std::vector<Kept> kept_;
};

}  // namespace quor
