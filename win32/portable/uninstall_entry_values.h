// The add/remove-programs entry as data: its values in the order they are
// written, computed from the installed client, the display name and what
// this run installed.
#pragma once

#include <cstdint>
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

// What Settings shows of the installation beside its name.
struct InstalledProductFacts {
  std::uint32_t sizeKibibytes = 0;  // the installed files, rounded up
  std::u16string folder;
  std::u16string localDate;  // yyyyMMdd
};

// DisplayName, UninstallString, Publisher, DisplayIcon, NoRepair, NoModify,
// then DisplayVersion (the version block's product version),
// EstimatedSize, InstallLocation, InstallDate and URLInfoAbout (the vendor's
// web address), so that readers of the first six see them as before. Paths
// are quoted by the command-line rule, except the folder; without an icon
// file the client executable is the icon.
std::vector<NamedRegistryValue> uninstallEntryValues(
    std::u16string_view clientExecutable, const std::optional<std::u16string>& iconFile,
    std::u16string_view displayName, const InstalledProductFacts& installed);

// The vendor's web address the build was given.
std::u16string_view vendorWebAddress();
// The product version text of the version block.
std::u16string_view productVersionText();

}  // namespace quor
