#include "win32/shell_entries.h"

#include <windows.h>

#include "formats/xml_node.h"
#include "registry_test_support.h"
#include "runtime/log_levels.h"
#include "runtime/text.h"
#include "support/expect_raises.h"
#include "support/log_capture.h"
#include "win32/os_error.h"
#include "win32/portable/registry_paths.h"
#include "win32/registry_tree.h"

namespace quor::win32 {
namespace {

using ::quor::testing::keyExists;
using ::quor::testing::LogCapture;
using ::quor::testing::LoggedLine;
using ::quor::testing::rawValue;
using ::quor::testing::RawValue;
using ::quor::testing::RegistryTest;
using ::quor::testing::ScratchKey;
using ::quor::testing::utf8;

std::u16string failureText(std::int64_t code) {
  return u"quorvella.J2C12: [" + decimal(code) + u"] " + systemMessage(code);
}

std::vector<std::uint8_t> sz(std::u16string_view text) {
  std::vector<std::uint8_t> bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<std::uint8_t>(c));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

void expectValue(HKEY root, const std::u16string& path, const std::u16string& name, DWORD type,
                 const std::vector<std::uint8_t>& data) {
  std::optional<RawValue> value = rawValue(root, path, name);
  ASSERT_TRUE(value) << utf8(name);
  EXPECT_EQ(value->type, type) << utf8(name);
  EXPECT_EQ(value->data, data) << utf8(name);
}

using ShellEntries = RegistryTest;

TEST_F(ShellEntries, UninstallEntryHoldsItsValues) {
  ScratchKey scratch(u"entry");
  std::u16string client = u"C:\\users\\u\\Application Data\\Quorvella\\QuorvellaClient.exe";
  LogCapture capture;
  const InstalledProductFacts installed{70000, u"C:\\users\\u\\Application Data\\Quorvella",
                                        u"20261218"};
  writeUninstallEntry(client, std::nullopt, productKeyName(u"RegTest"), u"Quorvella \u00e9",
                      installed, scratch.get());
  EXPECT_EQ(capture.lines(), std::vector<LoggedLine>{});
  std::u16string path =
      u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quorvella Streaming ServicesRegTest";
  expectValue(scratch.hkey(), path, u"DisplayName", REG_SZ, sz(u"Quorvella \u00e9"));
  expectValue(scratch.hkey(), path, u"UninstallString", REG_SZ,
              sz(u"\"" + client + u"\" -uninstall -launchrunonce:false"));
  expectValue(scratch.hkey(), path, u"Publisher", REG_SZ, sz(u"Quorvella Labs"));
  expectValue(scratch.hkey(), path, u"DisplayIcon", REG_SZ, sz(u"\"" + client + u"\""));
  expectValue(scratch.hkey(), path, u"NoRepair", REG_DWORD, {1, 0, 0, 0});
  expectValue(scratch.hkey(), path, u"NoModify", REG_DWORD, {1, 0, 0, 0});
  expectValue(scratch.hkey(), path, u"EstimatedSize", REG_DWORD, {0x70, 0x11, 1, 0});
  expectValue(scratch.hkey(), path, u"InstallLocation", REG_SZ, sz(installed.folder));
  expectValue(scratch.hkey(), path, u"InstallDate", REG_SZ, sz(u"20261218"));

  writeUninstallEntry(u"C:\\Q\\c.exe", u"C:\\Q\\custom.ico", productKeyName(u"RegTest"), u"Q",
                      installed, scratch.get());
  expectValue(scratch.hkey(), path, u"UninstallString", REG_SZ,
              sz(u"C:\\Q\\c.exe -uninstall -launchrunonce:false"));
  expectValue(scratch.hkey(), path, u"DisplayIcon", REG_SZ, sz(u"C:\\Q\\custom.ico"));
}

// Wine checks no access rights on registry handles, so the failure here is
// a root that is no key.
TEST_F(ShellEntries, UninstallEntryFailureIsLoggedAndPassedOver) {
  LogCapture capture;
  writeUninstallEntry(u"C:\\Q\\c.exe", std::nullopt, productKeyName(u"RegTest"), u"Q", {}, 0x7ff0);
  EXPECT_EQ(capture.lines(),
            (std::vector<LoggedLine>{{kLevelWarning, u"uninst",
                                      u"When writing uninstaller information",
                                      failureText(ERROR_INVALID_HANDLE)}}));
}

TEST_F(ShellEntries, UninstallingTwiceLogsEveryStepTheSecondTime) {
  HKEY user = HKEY_CURRENT_USER;
  bool hadVendorKey = keyExists(user, u"Software\\Quorvella");
  std::u16string name = productKeyName(u"RegTest");
  XmlNode record(u"e");
  record.setAttribute(u"lang", u"de");
  writeInstallRecord(u"RegTest", kHkeyCurrentUser, record);
  writeUninstallEntry(u"C:\\Q\\c.exe", std::nullopt, name, u"Q", {}, kHkeyCurrentUser);
  HKEY run = nullptr;
  ASSERT_EQ(RegCreateKeyExW(user, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, nullptr,
                            0, KEY_SET_VALUE, nullptr, &run, nullptr),
            ERROR_SUCCESS);
  ::quor::testing::setRawValue(run, name, REG_SZ, sz(u"C:\\Q\\c.exe -autostart"));
  RegCloseKey(run);

  LoggedLine start{kLevelInfo, u"uninst", u"", u"Uninstalls program from registration database."};
  LogCapture capture;
  removeProductEntries(u"RegTest", kHkeyCurrentUser);
  EXPECT_EQ(capture.lines(), std::vector<LoggedLine>{start});
  EXPECT_FALSE(keyExists(user, productKeyPath(u"RegTest")));
  EXPECT_FALSE(keyExists(user, uninstallEntryPath(name)));
  EXPECT_FALSE(rawValue(user, u"Software\\Microsoft\\Windows\\CurrentVersion\\Run", name));
  EXPECT_TRUE(keyExists(user, u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"));

  capture.clear();
  removeProductEntries(u"RegTest", kHkeyCurrentUser);
  std::u16string missing = failureText(ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(capture.lines(),
            (std::vector<LoggedLine>{
                start,
                {kLevelInfo, u"uninst", u"", u"When deleting our registration keys: " + missing},
                {kLevelWarning, u"QuorProto", u"", u"Could not delete startup entry: " + missing},
                {kLevelWarning, u"uninst", u"", u"When uninstalling uninstaller:" + missing},
            }));
  if (!hadVendorKey) RegDeleteKeyW(user, L"Software\\Quorvella");
}

TEST_F(ShellEntries, SingleRemovalsRaiseTheirFailures) {
  ScratchKey scratch(u"single");
  EXPECT_RAISES(removeUninstallEntry(scratch.get(), productKeyName(u"RegTest")), OsError,
                u"[2] " + systemMessage(ERROR_FILE_NOT_FOUND));
  EXPECT_RAISES(removeRunEntry(u"RegTestNone"), OsError,
                u"[2] " + systemMessage(ERROR_FILE_NOT_FOUND));
}

}  // namespace
}  // namespace quor::win32
