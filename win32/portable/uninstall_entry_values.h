// The add/remove-programs entry as data: its six values in the order they
// are written, computed from the installed client and the display name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win32/portable/registry_value.h"

namespace quor {

struct NamedRegistryValue {
  std::u16string name;
  RegistryValue value;

  friend bool operator==(const NamedRegistryValue&, const NamedRegistryValue&) = default;
};

// DisplayName, UninstallString, Publisher, DisplayIcon, NoRepair, NoModify.
// Paths are quoted by the command-line rule; without an icon file the
// client executable is the icon.
std::vector<NamedRegistryValue> uninstallEntryValues(
    std::u16string_view clientExecutable, const std::optional<std::u16string>& iconFile,
    std::u16string_view displayName);

}  // namespace quor
