#include "win32/portable/shortcut_spec.h"

#include "win32/portable/file_path.h"

namespace quor {

namespace {

std::u16string inFolder(std::u16string_view folder, std::u16string_view name) {
  return FilePath(FilePath(folder), name).text();
}

}  // namespace

std::vector<ShortcutSpec> startMenuShortcuts(std::u16string_view startMenuFolder,
                                             std::u16string_view installFolder,
                                             std::u16string_view clientExecutable,
                                             const StartMenuNames& names, bool customIcon) {
  std::u16string folder(installFolder);
  std::u16string client(clientExecutable);
  ShortcutSpec product{inFolder(startMenuFolder, names.product + u".lnk"), folder, client,
                       std::nullopt, u"-inv:startmenu"};
  ShortcutSpec license{inFolder(startMenuFolder, names.license + u".lnk"), folder,
                       inFolder(installFolder, u"eula.rtf"), std::nullopt, std::nullopt};
  ShortcutSpec uninstall{inFolder(startMenuFolder, names.uninstall + u".lnk"), folder, client,
                         IconLocation{client, 1},
                         u"-inv:startmenu -uninstall -launchrunonce:false"};
  if (customIcon) {
    product.icon = IconLocation{inFolder(installFolder, u"custom.ico"), 0};
    uninstall.icon = IconLocation{inFolder(installFolder, u"custom-error.ico"), 0};
  }
  return {product, license, uninstall};
}

}  // namespace quor
