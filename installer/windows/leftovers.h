// Leftovers: the copies a run moved aside and could not delete yet (a kept
// folder, "quo*.tmp" files of a file in use), remembered as value names
// below the product key's "Leftovers" subkey, so that the next run, install
// or removal, deletes them once they are free. Reboot deletions do the same
// where the user may schedule them; this works without that right and
// without a reboot. Every registry failure is logged and passed over.
//
// An entry is outside input: any program of the user can write one. Each
// carries a proof as its data (a moved-aside copy's file identity, a kept
// folder's token, also written into the folder's marker), and the sweep
// deletes only what the proof shows to be the copy the product made.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "installer/owner_check.h"
#include "win32/portable/file_path.h"
#include "win32/portable/registry_paths.h"

namespace quor {

class Leftovers {
 public:
  Leftovers(std::int64_t root, std::u16string_view group);

  // "f" + a file's path or "d" + a folder's, with its proof.
  void remember(const std::u16string& entry, const std::u16string& proof);
  // Drops the entry; once none is left the subkey goes, and the product key
  // with it when nothing else is in it.
  void forget(const std::u16string& entry);
  // Deletes every remembered copy that is free now and proven the product's
  // (read-only ones too: they are the product's own), and forgets what is
  // gone. An entry whose name or proof does not hold is forgotten untouched.
  void sweep(OwnerCheck& owner);
  // Deletes the kept folders beside `folder` that no entry names any more
  // (a run ended between making one and remembering it): recognised by
  // their kept name, their marker and their numbered copies alone.
  void sweepUnrememberedKeptFolders(const FilePath& folder, OwnerCheck& owner);

  // Deletes a copy; true when it is gone (or was not there). The caller has
  // had the owner check accept it.
  static bool deleteCopy(const std::u16string& path);
  // The proof for a file made a moment ago: its identity, as text.
  static std::optional<std::u16string> fileProof(const std::u16string& path);
  // A fresh token for a kept folder's entry and marker.
  static std::u16string newToken();

 private:
  bool sweepEntry(const std::u16string& entry, const std::u16string& proof, OwnerCheck& owner);

  std::int64_t root_;
  std::u16string productKey_;
  std::u16string key_;
};

// Where a removal of `folder` keeps what it takes: beside it (its parent and
// its name), or in the temporary folder under "Quorvella" when it has no
// parent there.
struct KeptFolderBase {
  FilePath parent;
  std::u16string name;
};
KeptFolderBase keptFolderBase(const FilePath& folder);

// Deletes the copies in a kept folder, its marker last, then the folder;
// true when the folder is gone. Every path through the owner check.
bool deleteKeptFolder(const FilePath& folder, OwnerCheck& owner);

}  // namespace quor
