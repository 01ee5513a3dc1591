// The deletions waiting for the next reboot, in the registry's form: pairs
// of NUL-ended texts, a source ("\??\" + path) and a target, empty for a
// deletion, the whole ended by one more NUL. A run about to write the
// product's files drops the deletions of those paths, so that the reboot
// does not delete the new installation.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "win32/portable/file_path.h"

namespace quor {

struct PendingDeletionsEdit {
  std::u16string kept;                // the value without the dropped pairs
  std::vector<std::u16string> dropped;  // the paths whose deletion was dropped
};

// Renames (a pair with a target) always stay; a deletion goes when `drop`
// says so of its path (the source without "\??\").
PendingDeletionsEdit withoutPendingDeletions(std::u16string_view value,
                                             const std::function<bool(const FilePath&)>& drop);

}  // namespace quor
