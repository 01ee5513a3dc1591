// The real quorsetup.exe with the demo payload, driven as a caller would and
// read back through Win32: files, the installation record, the
// add/remove-programs entry, the shortcuts and the started client.
#include <shlobj.h>

#include <filesystem>
#include <fstream>

#include "e2e/support/e2e_installation.h"

namespace quor::e2e {
namespace {

TEST_F(Install, SilentFreshInstall) {
  ASSERT_EQ(runSetup(L"-silent -eulaaccepted:1004130.en"), 100u);
  std::wstring folder = installFolder();
  EXPECT_TRUE(exists(folder + L"\\QuorvellaClient.exe"));
  EXPECT_TRUE(exists(folder + L"\\sua-1103234-0-module.xml"));
  EXPECT_EQ(readFile(folder + L"\\eula.rtf").rfind("{\\rtf", 0), 0u);
  EXPECT_FALSE(exists(folder + L"\\quorlauncher-global.txt"));

  std::wstring record = kProductKey + L"\\Demo Version";
  EXPECT_EQ(registryText(record, L"EulaId"), L"1004130.en");
  EXPECT_EQ(registryText(record, L"EulaMethod"), L"installercmdline");
  EXPECT_EQ(registryText(record, L"EulaAccepted"), L"true");
  EXPECT_EQ(registryText(record, L"InstallDir"), folder);
  EXPECT_EQ(registryText(record, L"LauncherExe"), L"QuorvellaClient.exe");
  EXPECT_EQ(registryText(record, L"Variant"), L"BP");
  EXPECT_TRUE(registryText(kEntryKey, L"DisplayName").has_value());
  EXPECT_TRUE(registryText(kEntryKey, L"UninstallString").has_value());

  LinkFields start = readLink(menuFolder() + L"\\" + kProduct + L".lnk");
  EXPECT_EQ(start.path, folder + L"\\QuorvellaClient.exe");
  EXPECT_EQ(start.arguments, L"-inv:startmenu");
  EXPECT_EQ(start.workingFolder, folder);
  LinkFields license = readLink(menuFolder() + L"\\License.lnk");
  EXPECT_EQ(license.path, folder + L"\\eula.rtf");
  LinkFields uninstall = readLink(menuFolder() + L"\\Uninstall " + kProduct + L".lnk");
  EXPECT_EQ(uninstall.arguments, L"-inv:startmenu -uninstall -launchrunonce:false");
  EXPECT_EQ(uninstall.iconIndex, 1);

  EXPECT_NE(clientCommandLine().find(" -inv:installer"), std::string::npos);
}

struct SwitchCase {
  const wchar_t* arguments;
  DWORD exitCode;
  const wchar_t* method;  // nullptr: nothing installed
  bool shortcuts;
  const char* clientArguments;
};

class InstallSwitches : public Install, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(InstallSwitches, ExitCodeAndRecord) {
  const SwitchCase& c = GetParam();
  EXPECT_EQ(runSetup(c.arguments), c.exitCode);
  bool pm = std::wstring(c.arguments).find(L"-pminstall") != std::wstring::npos;
  std::wstring folder = pm ? L"" : installFolder();
  if (c.method == nullptr) {
    EXPECT_FALSE(exists(installFolder()));
    EXPECT_FALSE(registryText(kProductKey + L"\\Demo Version", L"EulaId").has_value());
    return;
  }
  EXPECT_EQ(registryText(kProductKey + L"\\Demo Version", L"EulaMethod"), c.method);
  EXPECT_EQ(exists(menuFolder() + L"\\" + kProduct + L".lnk"), c.shortcuts);
  std::wstring clientFolder = pm ? folderOf(CSIDL_LOCAL_APPDATA) + L"Low" : installFolder();
  EXPECT_NE(clientCommandLine(clientFolder).find(c.clientArguments), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Table, InstallSwitches,
    ::testing::Values(
        SwitchCase{L"-silent", 200, nullptr, false, ""},
        SwitchCase{L"-silent -eulaaccepted", 200, nullptr, false, ""},
        SwitchCase{L"-silent -eulaaccepted:9.unknown", 200, nullptr, false, ""},
        SwitchCase{L"-silent -eulaaccepted:9.unknown -accepteulaalways", 100, L"installeralways",
                   true, "-inv:installer"},
        SwitchCase{L"-silent -eulaaccepted:1004130.en -inv:applet", 100, L"installerapplet", true,
                   "-inv:installer"},
        SwitchCase{L"-silent -eulaaccepted:0810240.de -installonly", 100, L"installercmdline",
                   true, "-inv:installer -launcherwait -installonly"},
        SwitchCase{L"-silent -eulaaccepted:1004130.en -pminstall", 100, L"installercmdline",
                   false, "-inv:installer"}));

TEST_F(Install, SilentReinstallRemovesTheOldFilesAndStopsTheClient) {
  ASSERT_EQ(runSetup(L"-silent -eulaaccepted:1004130.en"), 100u);
  clientCommandLine();  // the first client runs
  std::wstring stray = installFolder() + L"\\TMP-older.Log";  // a removal name pattern
  std::ofstream(std::filesystem::path(stray)) << "left by an older version";
  ASSERT_EQ(runSetup(L"-silent -eulaaccepted:1004130.en"), 100u);
  EXPECT_FALSE(exists(stray));
  EXPECT_TRUE(exists(installFolder() + L"\\QuorvellaClient.exe"));
  EXPECT_NE(clientCommandLine().find(" -inv:installer"), std::string::npos);
}

TEST_F(Install, AnotherInstallerHoldingTheMarkerEndsWith500) {
  HANDLE marker = CreateMutexW(nullptr, TRUE, L"QuorvellaClientUninstall");
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(runSetup(L"-silent -eulaaccepted:1004130.en"), 500u);
  EXPECT_FALSE(exists(installFolder() + L"\\QuorvellaClient.exe"));
  CloseHandle(marker);
}

// A copy of the installer whose setup table is cut short, as a damaged
// download would be.
std::wstring damagedSetup() {
  std::wstring copy = setupPath().substr(0, setupPath().rfind(L'\\')) + L"\\damaged-setup.exe";
  CopyFileW(setupPath().c_str(), copy.c_str(), FALSE);
  HANDLE update = BeginUpdateResourceW(copy.c_str(), FALSE);
  char cut[20] = {0, 0, 0, 87};  // a header block length with no block behind it
  UpdateResourceW(update, MAKEINTRESOURCEW(10), MAKEINTRESOURCEW(10800),
                  MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), cut, sizeof cut);
  EndUpdateResourceW(update, FALSE);
  return copy;
}

TEST_F(Install, DamagedSetupTableEndsWith400AndWritesNothing) {
  EXPECT_EQ(runSetup(L"-silent -eulaaccepted:1004130.en", damagedSetup()), 400u);
  EXPECT_FALSE(exists(installFolder()));
  EXPECT_FALSE(registryText(kProductKey + L"\\Demo Version", L"EulaId").has_value());
}

TEST_F(Install, FileThatCannotBeWrittenRollsBackWith300) {
  // A payload file held open without sharing can be neither moved aside nor
  // overwritten; a silent run answers Abort and undoes what it wrote.
  CreateDirectoryW((folderOf(CSIDL_APPDATA) + L"\\Quorvella").c_str(), nullptr);
  CreateDirectoryW(installFolder().c_str(), nullptr);
  HANDLE held = CreateFileW((installFolder() + L"\\sua-1103234-0-module.xml").c_str(),
                            GENERIC_READ, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(runSetup(L"-silent -eulaaccepted:1004130.en"), 300u);
  CloseHandle(held);
  EXPECT_FALSE(exists(installFolder() + L"\\sua-1103234-0-libQuorvellaClient.dll"));
  EXPECT_FALSE(exists(installFolder() + L"\\QuorvellaClient.exe"));
  EXPECT_FALSE(registryText(kProductKey + L"\\Demo Version", L"EulaId").has_value());
  EXPECT_FALSE(exists(menuFolder()));
}

}  // namespace
}  // namespace quor::e2e
