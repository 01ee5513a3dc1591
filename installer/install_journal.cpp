#include "installer/install_journal.h"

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

void InstallJournal::rollback() {
  for (std::size_t i = paths_.size(); i-- > 0;) {
    if (!folders_[i] && files_.isDirectory(paths_[i])) continue;
    files_.remove(paths_[i]);
  }
}

}  // namespace quor
