#include "win32/portable/registry_paths.h"

namespace quor {

std::u16string productKeyName(std::u16string_view group) {
  return u"Quorvella Streaming Services" + std::u16string(group);
}

std::u16string productKeyPath(std::u16string_view group) {
  return u"Software\\Quorvella\\" + productKeyName(group);
}

std::u16string uninstallEntryPath(std::u16string_view productKeyName) {
  return std::u16string(kUninstallParentPath) + u"\\" + std::u16string(productKeyName);
}

}  // namespace quor
