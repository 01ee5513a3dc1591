// Leftovers: the copies a run moved aside and could not delete yet (a kept
// folder, "quo*.tmp" files of a file in use), remembered as value names
// below the product key's "Leftovers" subkey, so that the next run, install
// or removal, deletes them once they are free. Reboot deletions do the same
// where the user may schedule them; this works without that right and
// without a reboot. Every registry failure is logged and passed over.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "win32/portable/registry_paths.h"

namespace quor {

class Leftovers {
 public:
  Leftovers(std::int64_t root, std::u16string_view group);

  // "f" + a file's path or "d" + a folder's.
  void remember(const std::u16string& entry);
  // Drops the entry; once none is left the subkey goes, and the product key
  // with it when nothing else is in it.
  void forget(const std::u16string& entry);
  // Deletes every remembered copy that is free now (read-only ones too: they
  // are the product's own) and forgets what is gone. An entry whose name is
  // not one the product gives its copies is forgotten untouched.
  void sweep();

  // Deletes a copy; true when it is gone (or was not there).
  static bool deleteCopy(const std::u16string& path);

 private:
  std::int64_t root_;
  std::u16string productKey_;
  std::u16string key_;
};

}  // namespace quor
