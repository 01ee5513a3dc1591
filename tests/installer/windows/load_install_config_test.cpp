// loadInstallConfig against the real shell under Wine: the roaming folder for
// a normal install, the low-integrity local folder for a protected-mode one.
#include "installer/windows/load_install_config.h"

#include <gtest/gtest.h>

#include "formats/charsets.h"
#include "installer/setup_table.h"
#include "win32/shell_folders.h"

namespace quor {
namespace {

// Writes a small setup table with one language and one agreement into a buffer, then has
// loadInstallConfig read it back and checks which installation folder it picks. The group is the
// part the tests vary, as it becomes the folder's suffix.
QuorBuffer tableWithGroup(std::u16string group) {
  SetupTable table;
  table.header.group = std::move(group);
  table.header.clientExecutableName = u"QuorvellaClient.exe";
  table.header.defaultLanguage = u"en";
  table.languages = {{u"en", u"en", {0x0409}, {{u"EulaTitle", u"Agreement%1"}}}};
  table.agreements = {{u"en", u"1004130.en", u"{\\rtf1 x}"}};
  QuorBuffer buffer;
  writeSetupTable(buffer, table);
  return buffer;
}

TEST(LoadInstallConfigTest, NormalInstallGoesBelowTheRoamingFolder) {
  const std::optional<std::u16string> roaming = win32::folderPath(0x001A, 0, 0);  // CSIDL_APPDATA
  ASSERT_TRUE(roaming);
  // The empty group adds nothing, so the folder ends in "Quorvella Streaming Services"; with TEST
  // it ends in "Quorvella Streaming ServicesTEST".
  for (const std::u16string group : {u"", u"TEST"}) {
    QuorBuffer table = tableWithGroup(group);
    const InstallConfig config = loadInstallConfig(table, false, UserContext{}, true);
    ASSERT_TRUE(config.installationFolder);
    EXPECT_EQ(config.installationFolder->text(),
              FilePath(*roaming).text() + u"\\Quorvella\\Quorvella Streaming Services" + group);
    EXPECT_EQ(config.languageCode, u"en");  // the only record, whatever Wine's language
  }
}

TEST(LoadInstallConfigTest, ProtectedModeInstallTakesTheLowFolder) {
  QuorBuffer table = tableWithGroup(u"TEST");
  // The second argument, true here and false in the test above, selects the low folder.
  const InstallConfig config = loadInstallConfig(table, true, UserContext{}, true);
  ASSERT_TRUE(config.installationFolder);
  // The path ends at LocalLow itself, with no product folder or group appended.
  EXPECT_TRUE(config.installationFolder->text().ends_with(u"LocalLow"))
      << encodeUtf8String(config.installationFolder->text());
}

}  // namespace
}  // namespace quor
