#include "installer/install_journal.h"

#include "runtime/log.h"

namespace quor {

void InstallJournal::add(FilePath path, bool folder, bool wasThere, bool made) {
  if (made && owner_) owner_->ownPath(path.text());
  paths_.push_back(path);
  recorded_.push_back({std::move(path), folder, wasThere, made});
}

void InstallJournal::record(FilePath path) {
  const bool wasThere = files_.exists(path);
  add(std::move(path), false, wasThere, false);
}

void InstallJournal::recordWritten(FilePath path) { add(std::move(path), false, false, true); }

void InstallJournal::created(const FilePath& path) {
  for (std::size_t i = recorded_.size(); i-- > 0;) {
    if (recorded_[i].path == path) {
      recorded_[i].created = true;
      if (owner_) owner_->ownPath(path.text());
      return;
    }
  }
}

bool InstallJournal::makeDirs(const FilePath& folder) {
  if (files_.exists(folder)) return files_.isDirectory(folder);
  const std::optional<FilePath> parent = folder.parent();
  // A bare name's parent is the empty path: there is nothing to anchor it to.
  if (!parent || (parent->prefix().empty() && parent->segments().empty())) return false;
  if (!makeDirs(*parent)) return false;
  add(folder, true, false, false);
  if (!files_.makeDirectory(folder)) return false;
  created(folder);
  return true;
}

// A half-written file stood nowhere before the run: it is this run's too.
bool InstallJournal::madeByThisRun(const Recorded& recorded) {
  if (recorded.created) return true;
  if (recorded.wasThere || recorded.folder) return false;
  if (!files_.exists(recorded.path) || files_.isDirectory(recorded.path)) return false;
  if (owner_) owner_->ownPath(recorded.path.text());
  return true;
}

bool InstallJournal::accepted(const FilePath& path, Expected expected) {
  return owner_ == nullptr || owner_->accept(path.text(), expected).has_value();
}

void InstallJournal::keepFile(FilePath original, FilePath copy) {
  kept_.push_back({keptFiles_.size(), nullptr});
  keptFiles_.push_back({std::move(original), std::move(copy)});
}

void InstallJournal::keep(std::unique_ptr<KeptItem> item) {
  kept_.push_back({0, std::move(item)});
}

void InstallJournal::rollback() {
  for (std::size_t i = recorded_.size(); i-- > 0;) {
    const Recorded& path = recorded_[i];
    // Writing a file never makes a folder: one at a file's path was there before.
    if (!path.folder && files_.isDirectory(path.path)) continue;
    if (!madeByThisRun(path)) continue;
    if (!accepted(path.path, path.folder ? Expected::Folder : Expected::File)) continue;
    files_.remove(path.path);
  }
  paths_.clear();
  recorded_.clear();
  for (std::size_t i = kept_.size(); i-- > 0;) {
    if (kept_[i].item) {
      kept_[i].item->putBack();
      continue;
    }
    const KeptFile& file = keptFiles_[kept_[i].file];
    if (accepted(file.copy, Expected::File) && accepted(file.original, Expected::File) &&
        files_.move(file.copy, file.original)) {
      log(u"Put back " + file.original.text(), kLevelInfo, u"uninst");
    } else {
      log(u"Could not put back " + file.original.text() + u" from " + file.copy.text(),
          kLevelWarning, u"uninst");
    }
  }
  kept_.clear();
  keptFiles_.clear();
}

}  // namespace quor
