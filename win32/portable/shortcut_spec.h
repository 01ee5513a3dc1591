// ShortcutSpec: one shell link as data (the .lnk file and whichever of its
// fields the caller sets), and the Start-menu folder's three links.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quor {

struct IconLocation {
  std::u16string path;
  int index = 0;

  friend bool operator==(const IconLocation&, const IconLocation&) = default;
};

// An absent field is not set on the link.
struct ShortcutSpec {
  std::u16string linkFile;
  std::optional<std::u16string> workingFolder;
  std::optional<std::u16string> path;
  std::optional<IconLocation> icon;
  std::optional<std::u16string> arguments;

  friend bool operator==(const ShortcutSpec&, const ShortcutSpec&) = default;
};

// The names are the localized "ProductName", "StartMenuLicense" and
// "StartMenuUninstall" texts. In writing order: the client, the licence
// text, the uninstaller; a custom icon replaces the client's own icons.
struct StartMenuNames {
  std::u16string product;
  std::u16string license;
  std::u16string uninstall;
};
std::vector<ShortcutSpec> startMenuShortcuts(std::u16string_view startMenuFolder,
                                             std::u16string_view installFolder,
                                             std::u16string_view clientExecutable,
                                             const StartMenuNames& names, bool customIcon);

}  // namespace quor
