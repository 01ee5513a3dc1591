// Drops the deletions waiting for the next reboot that would take what a
// run is about to write. Windows lets only an administrator change them;
// otherwise the refusal is logged and the run goes on.
#pragma once

#include <vector>

#include "installer/owner_check.h"
#include "win32/portable/file_path.h"

namespace quor {

// Every pending deletion of one of the folders or of a path inside one, as
// the system resolves them.
void dropPendingDeletionsWithin(const std::vector<FilePath>& folders, OwnerCheck& owner);

}  // namespace quor
