#include "win32/portable/uninstall_entry_values.h"

#include "runtime/text.h"

namespace quor {

std::vector<NamedRegistryValue> uninstallEntryValues(
    std::u16string_view clientExecutable, const std::optional<std::u16string>& iconFile,
    std::u16string_view displayName) {
  std::u16string icon = iconFile ? *iconFile : std::u16string(clientExecutable);
  return {
      {u"DisplayName", RegistryValue(displayName)},
      {u"UninstallString",
       RegistryValue(quoteArgument(clientExecutable) + u" -uninstall -launchrunonce:false")},
      {u"Publisher", RegistryValue(u"Quorvella Labs")},
      {u"DisplayIcon", RegistryValue(quoteArgument(icon))},
      {u"NoRepair", RegistryValue(std::int32_t{1})},
      {u"NoModify", RegistryValue(std::int32_t{1})},
  };
}

}  // namespace quor
