#include "win32/portable/uninstall_entry_values.h"

#include <gtest/gtest.h>

#include "win32/portable/registry_paths.h"

namespace quor {
namespace {

// The values of the first entries come first, as readers of those expect.
TEST(UninstallEntryValues, ValuesInOrderQuotedOnlyWhenNeeded) {
  std::u16string client = u"C:\\Users\\u\\AppData\\Roaming\\Quorvella\\QuorvellaClient.exe";
  const InstalledProductFacts installed{1025, u"C:\\Users\\u\\AppData\\Roaming\\Quorvella",
                                        u"20261218"};
  EXPECT_EQ(uninstallEntryValues(client, std::nullopt, u"Quorvella", installed),
            (std::vector<NamedRegistryValue>{
                {u"DisplayName", RegistryValue(std::u16string_view(u"Quorvella"))},
                {u"UninstallString",
                 RegistryValue(client + u" -uninstall -launchrunonce:false")},
                {u"Publisher", RegistryValue(std::u16string_view(u"Quorvella Labs"))},
                {u"DisplayIcon", RegistryValue(std::u16string_view(client))},
                {u"NoRepair", RegistryValue(std::int32_t{1})},
                {u"NoModify", RegistryValue(std::int32_t{1})},
                {u"DisplayVersion", RegistryValue(productVersionText())},
                {u"EstimatedSize", RegistryValue(std::int32_t{1025})},
                {u"InstallLocation", RegistryValue(std::u16string_view(installed.folder))},
                {u"InstallDate", RegistryValue(std::u16string_view(u"20261218"))},
                {u"URLInfoAbout", RegistryValue(std::u16string_view(u"" QUOR_VENDOR_URL))},
            }));

  std::u16string spaced = u"C:\\Documents and Settings\\u\\Q\\QuorvellaClient.exe";
  auto values = uninstallEntryValues(spaced, u"C:\\Documents and Settings\\u\\Q\\custom.ico", u"Q",
                                     installed);
  EXPECT_EQ(values[1].value,
            RegistryValue(u"\"" + spaced + u"\" -uninstall -launchrunonce:false"));
  EXPECT_EQ(values[3].value,
            RegistryValue(std::u16string_view(u"\"C:\\Documents and Settings\\u\\Q\\custom.ico\"")));
}

TEST(RegistryPaths, ProductAndEntryKeys) {
  EXPECT_EQ(productKeyPath(u""), u"Software\\Quorvella\\Quorvella Streaming Services");
  EXPECT_EQ(productKeyPath(u"TEST"), u"Software\\Quorvella\\Quorvella Streaming ServicesTEST");
  EXPECT_EQ(uninstallEntryPath(productKeyName(u"INT")),
            u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
            u"Quorvella Streaming ServicesINT");
  EXPECT_EQ(kInstallRecordKeyNames[0], u"Demo Version");
  EXPECT_EQ(kInstallRecordKeyNames[1], u"Beta Version");
}

}  // namespace
}  // namespace quor
