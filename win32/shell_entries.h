// The product's entries in the user's registry outside its own key: the
// add/remove-programs entry, written at install and removed at uninstall,
// and the autostart value in the Run key, which is only ever removed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "win32/portable/uninstall_entry_values.h"

namespace quor::win32 {

// Creates the entry below root and writes its values in order. An
// IoError is logged (WARNING, "uninst") and installation goes on; values
// written before it stay. The key is closed on every path.
void writeUninstallEntry(const std::u16string& clientExecutable,
                         const std::optional<std::u16string>& iconFile,
                         std::u16string_view productKeyName, const std::u16string& displayName,
                         const InstalledProductFacts& installed, std::int64_t root);
// Raise their IoErrors; the keys they open are closed on every path.
void removeUninstallEntry(std::int64_t root, std::u16string_view productKeyName);
void removeRunEntry(std::u16string_view group);

// The uninstall's three registry steps, each logged and passed over on an
// IoError: the product key tree (but its Leftovers subkey), the Run value,
// the add/remove-programs entry.
void removeProductEntries(std::u16string_view group, std::int64_t root);

}  // namespace quor::win32
