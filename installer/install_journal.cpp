#include "installer/install_journal.h"

#include "runtime/log.h"

namespace quor {

bool InstallJournal::makeDirs(const FilePath& folder) {
  if (files_.exists(folder)) return files_.isDirectory(folder);
  const std::optional<FilePath> parent = folder.parent();
  // A bare name's parent is the empty path: there is nothing to anchor it to.
  if (!parent || (parent->prefix().empty() && parent->segments().empty())) return false;
  if (!makeDirs(*parent)) return false;
  add(folder, true);
  return files_.makeDirectory(folder);
}

void InstallJournal::keepFile(FilePath original, FilePath copy) {
  kept_.push_back({keptFiles_.size(), nullptr});
  keptFiles_.push_back({std::move(original), std::move(copy)});
}

void InstallJournal::keep(std::unique_ptr<KeptItem> item) {
  kept_.push_back({0, std::move(item)});
}

void InstallJournal::rollback() {
  for (std::size_t i = paths_.size(); i-- > 0;) {
    if (!folders_[i] && files_.isDirectory(paths_[i])) continue;
    files_.remove(paths_[i]);
  }
  paths_.clear();
  folders_.clear();
  for (std::size_t i = kept_.size(); i-- > 0;) {
    if (kept_[i].item) {
      kept_[i].item->putBack();
      continue;
    }
    const KeptFile& file = keptFiles_[kept_[i].file];
    if (files_.move(file.copy, file.original)) {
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
