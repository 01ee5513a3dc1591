#include "win32/portable/uninstall_entry_values.h"

#include "resources/product_version.h"
#include "runtime/text.h"

#define QUOR_WIDE_TEXT(text) u"" text

namespace quor {

std::u16string_view vendorWebAddress() { return QUOR_WIDE_TEXT(QUOR_VENDOR_URL); }

std::u16string_view productVersionText() { return QUOR_WIDE_TEXT(QUOR_PRODUCT_VERSION_TEXT); }

std::vector<NamedRegistryValue> uninstallEntryValues(
    std::u16string_view clientExecutable, const std::optional<std::u16string>& iconFile,
    std::u16string_view displayName, const InstalledProductFacts& installed) {
  std::u16string icon = iconFile ? *iconFile : std::u16string(clientExecutable);
  return {
      {u"DisplayName", RegistryValue(displayName)},
      {u"UninstallString",
       RegistryValue(quoteArgument(clientExecutable) + u" -uninstall -launchrunonce:false")},
      {u"Publisher", RegistryValue(u"Quorvella Labs")},
      {u"DisplayIcon", RegistryValue(quoteArgument(icon))},
      {u"NoRepair", RegistryValue(std::int32_t{1})},
      {u"NoModify", RegistryValue(std::int32_t{1})},
      {u"DisplayVersion", RegistryValue(productVersionText())},
      {u"EstimatedSize", RegistryValue(static_cast<std::int32_t>(installed.sizeKibibytes))},
      {u"InstallLocation", RegistryValue(std::u16string_view(installed.folder))},
      {u"InstallDate", RegistryValue(std::u16string_view(installed.localDate))},
      {u"URLInfoAbout", RegistryValue(vendorWebAddress())},
  };
}

}  // namespace quor
