// InstallJournal: the files and folders this installation created, in
// creation order, so that an aborted installation can undo them from last
// to first, and what the removal of the old installation kept, so that the
// same rollback gives the old installation back. A path is recorded before
// the step that writes it; it counts as created once a write through
// files() succeeded, or when nothing was there when it was recorded and
// something is at the rollback (a half-written file). A file that was there
// and was not written over is given back untouched. The journal borrows the
// InstallFiles.
#pragma once

#include <memory>
#include <vector>

#include "installer/install_files.h"
#include "installer/owner_check.h"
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
  explicit InstallJournal(InstallFiles& files) : files_(files), writes_(*this) {}
  InstallJournal(const InstallJournal&) = delete;
  InstallJournal& operator=(const InstallJournal&) = delete;

  // Records a file the installation is about to write through files().
  void record(FilePath path);
  // Records a file the installation has written by other means (a shortcut).
  void recordWritten(FilePath path);
  // From now on every path the journal proves created is the owner check's
  // too, and the rollback removes and moves only what the check accepts.
  void checkWith(OwnerCheck& owner) { owner_ = &owner; }
  // Makes the folder and every missing folder above it, outermost first,
  // recording only those that did not exist. True when the folder exists as
  // a directory afterwards; false for an existing plain file, a folder
  // without parent (a drive root or a bare name) or a failed creation.
  bool makeDirs(const FilePath& folder);

  // What the removal kept, in the order it was taken.
  void keepFile(FilePath original, FilePath copy);
  void keep(std::unique_ptr<KeptItem> item);

  // Removes the recorded paths this run created, from last to first: folders
  // only when empty, everything else as a file; failures are passed over. A
  // file's path that holds a folder is left alone: writing never makes one,
  // so it was there before. Then puts back what the removal kept, last taken first: files
  // moved back to their paths, items asked to put themselves back. Both
  // lists are empty afterwards, so a second rollback does nothing.
  void rollback();

  const std::vector<FilePath>& paths() const { return paths_; }
  const std::vector<KeptFile>& keptFiles() const { return keptFiles_; }
  // The files to write recorded paths through: a write that succeeds marks
  // its path created.
  InstallFiles& files() { return writes_; }

 private:
  // Forwards to the journal's InstallFiles and tells it which writes held.
  class Writes final : public InstallFiles {
   public:
    explicit Writes(InstallJournal& journal) : journal_(journal) {}
    bool exists(const FilePath& path) override { return journal_.files_.exists(path); }
    bool isDirectory(const FilePath& path) override { return journal_.files_.isDirectory(path); }
    bool makeDirectory(const FilePath& path) override {
      return journal_.files_.makeDirectory(path);
    }
    bool remove(const FilePath& path) override { return journal_.files_.remove(path); }
    bool move(const FilePath& from, const FilePath& to) override {
      return journal_.files_.move(from, to);
    }
    void writeFile(const FilePath& path, FileContent& content,
                   std::optional<std::int64_t> modified) override {
      journal_.files_.writeFile(path, content, modified);
      journal_.created(path);
    }

   private:
    InstallJournal& journal_;
  };

  struct Recorded {
    FilePath path;
    bool folder = false;         // recorded by makeDirs
    bool wasThere = false;       // something stood at the path when recorded
    bool created = false;        // proven made or written by this run
  };

  void add(FilePath path, bool folder, bool wasThere, bool created);
  void created(const FilePath& path);
  bool madeByThisRun(const Recorded& recorded);
  bool accepted(const FilePath& path, Expected expected);

  // One of the kept things in taking order: a file (item empty) or an item.
  struct Kept {
    std::size_t file = 0;
    std::unique_ptr<KeptItem> item;
  };

  InstallFiles& files_;
  Writes writes_;
  OwnerCheck* owner_ = nullptr;
  std::vector<FilePath> paths_;
  std::vector<Recorded> recorded_;  // per path
  std::vector<KeptFile> keptFiles_;
  std::vector<Kept> kept_;
};

}  // namespace quor
