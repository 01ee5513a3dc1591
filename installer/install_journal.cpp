#include "installer/install_journal.h"

namespace quor {

bool InstallJournal::makeDirs(const FilePath& folder) {
  if (files_.exists(folder)) return files_.isDirectory(folder);
  const std::optional<FilePath> parent = folder.parent();
  // A bare name's parent is the empty path: there is nothing to anchor it to.
  if (!parent || (parent->prefix().empty() && parent->segments().empty())) return false;
  if (!makeDirs(*parent)) return false;
  record(folder);
  return files_.makeDirectory(folder);
}

void InstallJournal::rollback() {
  for (auto path = paths_.rbegin(); path != paths_.rend(); ++path) files_.remove(*path);
}

}  // namespace quor
