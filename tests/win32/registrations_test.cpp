#include "win32/registrations.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>

#include "registry_test_support.h"
#include "runtime/log_levels.h"
#include "runtime/text.h"
#include "support/expect_raises.h"
#include "support/log_capture.h"
#include "win32/os_error.h"
#include "win32/portable/registration_scripts.h"
#include "win32/portable/registry_paths.h"
#include "win32/shell_folders.h"

namespace quor::win32 {
namespace {

using ::quor::testing::allKeys;
using ::quor::testing::keyExists;
using ::quor::testing::LogCapture;
using ::quor::testing::LoggedLine;
using ::quor::testing::RegistryTest;
using ::quor::testing::ScratchKey;
using ::quor::testing::utf8;
using ::quor::testing::writeScript;
using Keys = std::set<std::u16string>;

std::u16string failureText(std::int64_t code) {
  return u"quorvella.J2C12: [" + decimal(code) + u"] " + systemMessage(code);
}
LoggedLine opening(const std::u16string& name, std::int64_t code) {
  return {kLevelInfo, u"regmisc", u"", u"When opening " + name + u": " + failureText(code)};
}
LoggedLine deleting(const std::u16string& name, std::int64_t code) {
  return {kLevelInfo, u"regmisc", u"", u"When deleting " + name + u": " + failureText(code)};
}

// The protocol's removal where its key is missing below Software\\Classes.
std::vector<LoggedLine> missingProtocolKeyLines() {
  return {
      opening(u"QUORVELLATEST", ERROR_FILE_NOT_FOUND),
      opening(u"QUORVELLATEST", ERROR_FILE_NOT_FOUND),
      opening(u"shell", ERROR_INVALID_HANDLE),
      opening(u"open", ERROR_INVALID_HANDLE),
      deleting(u"QUORVELLATEST", ERROR_FILE_NOT_FOUND),
  };
}

using Registrations = RegistryTest;

TEST_F(Registrations, ActivexRemovalKeepsTheSharedKeysOnly) {
  ScratchKey scratch(u"activex");
  Keys owned = writeScript(activexScript(u"TEST", u"C:\\Q\\activex.dll", true), scratch.hkey());
  EXPECT_EQ(owned.size(), 23u);
  std::u16string otherClass = u"Software\\Classes\\CLSID\\{00000000-0000-0000-0000-000000000001}";
  HKEY foreign = nullptr;
  ASSERT_EQ(RegCreateKeyExW(scratch.hkey(), wide(otherClass), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &foreign, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(foreign);
  for (const std::u16string& key : owned) EXPECT_TRUE(keyExists(scratch.hkey(), key)) << utf8(key);

  LogCapture capture;
  removeActivexRegistration(u"TEST", scratch.get());
  EXPECT_EQ(capture.lines(), std::vector<LoggedLine>{});
  EXPECT_EQ(allKeys(scratch.hkey()),
            (Keys{u"Software", u"Software\\Classes", u"Software\\Classes\\Interface",
                  u"Software\\Classes\\TypeLib", u"Software\\Classes\\CLSID",
                  u"Software\\Classes\\AppID", otherClass}));
}

TEST_F(Registrations, ProtocolRemovalTakesTheKeysWithoutValuesToo) {
  ScratchKey scratch(u"protocol");
  Keys owned = writeScript(protocolScript(u"TEST", u"\"C:\\Q\\c.exe\" \"%1\""), scratch.hkey());
  EXPECT_TRUE(owned.count(u"Software\\Classes\\QUORVELLATEST\\DefaultIcon"));
  LogCapture capture;
  removeProtocolRegistration(u"TEST", scratch.get());
  EXPECT_EQ(capture.lines(), std::vector<LoggedLine>{});
  EXPECT_EQ(allKeys(scratch.hkey()), (Keys{u"Software", u"Software\\Classes"}));
}

TEST_F(Registrations, RemovalFromAnEmptyRegistryOnlyLogs) {
  ScratchKey scratch(u"empty");
  LogCapture capture;
  removeProtocolRegistration(u"TEST", scratch.get());
  EXPECT_EQ(capture.lines(), (std::vector<LoggedLine>{
                                 opening(u"Software\\Classes", ERROR_FILE_NOT_FOUND),
                                 opening(u"QUORVELLATEST", ERROR_INVALID_HANDLE),
                                 opening(u"QUORVELLATEST", ERROR_INVALID_HANDLE),
                                 opening(u"shell", ERROR_INVALID_HANDLE),
                                 opening(u"open", ERROR_INVALID_HANDLE),
                             }));
  capture.clear();
  runRemovalScript(pluginScript(u"TEST", std::nullopt), scratch.get());
  std::u16string id = u"@" + vendorDomain() + u"/Quorvella Streaming ServicesTEST,version=1.0";
  EXPECT_EQ(capture.lines(), (std::vector<LoggedLine>{
                                 opening(u"Software\\MozillaPlugins", ERROR_FILE_NOT_FOUND),
                                 opening(id, ERROR_INVALID_HANDLE),
                                 opening(u"MimeTypes", ERROR_INVALID_HANDLE),
                             }));
  EXPECT_EQ(allKeys(scratch.hkey()), Keys{});
}

TEST_F(Registrations, MissingKeyBelowAnExistingParentIsLoggedAsNotDeleted) {
  ScratchKey scratch(u"partial");
  HKEY classes = nullptr;
  ASSERT_EQ(RegCreateKeyExW(scratch.hkey(), L"Software\\Classes", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &classes, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(classes);
  LogCapture capture;
  removeProtocolRegistration(u"TEST", scratch.get());
  EXPECT_EQ(capture.lines(), missingProtocolKeyLines());
  EXPECT_EQ(allKeys(scratch.hkey()), (Keys{u"Software", u"Software\\Classes"}));
}

// Keys the removal's rollback copies found missing are not asked for again:
// the walk logs what asking would have, and a key made since stays.
TEST_F(Registrations, KeysSeenAbsentAreLoggedAsMissingWithoutAsking) {
  ScratchKey scratch(u"seen");
  HKEY made = nullptr;
  ASSERT_EQ(RegCreateKeyExW(scratch.hkey(), L"Software\\Classes\\QUORVELLATEST\\shell", 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &made, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(made);
  std::vector<std::u16string> asked;
  const KnownAbsentKeys absent = [&asked](std::u16string_view path) {
    asked.emplace_back(path);
    return path == u"Software\\Classes\\QUORVELLATEST";
  };
  LogCapture capture;
  removeProtocolRegistration(u"TEST", scratch.get(), absent);
  EXPECT_EQ(capture.lines(), missingProtocolKeyLines());
  EXPECT_TRUE(keyExists(scratch.hkey(), u"Software\\Classes\\QUORVELLATEST\\shell"));
  // Paths from the root, as the rollback copies name them.
  EXPECT_NE(std::find(asked.begin(), asked.end(), u"Software\\Classes\\QUORVELLATEST\\shell"),
            asked.end());

  capture.clear();
  removeElevationPolicy(scratch.get(), [](std::u16string_view) { return true; });
  EXPECT_EQ(capture.lines(),
            (std::vector<LoggedLine>{{kLevelInfo, u"uninst", u"",
                                      u"When deleting elevation key: " +
                                          failureText(ERROR_FILE_NOT_FOUND)}}));
}

TEST_F(Registrations, SecondActivexPassInTheMachineRootOnlyLogs) {
  LogCapture capture;
  removeActivexRegistration(u"TEST", kHkeyLocalMachine);
  ASSERT_FALSE(capture.lines().empty());
  for (const LoggedLine& line : capture.lines()) {
    EXPECT_EQ(line.level, kLevelInfo);
    EXPECT_EQ(utf8(line.tag), "regmisc");
  }
}

TEST_F(Registrations, PluginRemovalDeletesItsKeysAndFiles) {
  HKEY user = HKEY_CURRENT_USER;
  bool hadPlugins = keyExists(user, u"Software\\MozillaPlugins");
  std::u16string id = u"Software\\MozillaPlugins\\@" + vendorDomain() +
                      u"/Quorvella Streaming ServicesTEST,version=1.0";
  writeScript(pluginScript(u"TEST", u"C:\\Q\\npquorvellaTEST.dll"), user);
  ASSERT_TRUE(keyExists(user, id + u"\\MimeTypes\\application/x-quorvellapluginTEST-client"));

  std::vector<std::u16string> deleted;
  LogCapture capture;
  removePluginRegistration(u"TEST", 0, [&](const std::u16string& path) { deleted.push_back(path); });
  EXPECT_EQ(capture.lines(), std::vector<LoggedLine>{});
  EXPECT_FALSE(keyExists(user, id));
  EXPECT_TRUE(keyExists(user, u"Software\\MozillaPlugins"));
  std::optional<std::u16string> appData = folderPath(CSIDL_APPDATA, 0, SHGFP_TYPE_CURRENT);
  ASSERT_TRUE(appData);
  std::u16string folder = *appData + u"\\Mozilla\\Plugins\\";
  EXPECT_EQ(deleted, (std::vector<std::u16string>{folder + u"npquorvellaTEST.dll",
                                                  folder + u"npquorvellaTEST.xpt"}));
  if (!hadPlugins) RegDeleteKeyW(user, L"Software\\MozillaPlugins");
}

TEST_F(Registrations, PreApprovalIsAddedAndRemovedInTheMachineRoot) {
  std::u16string path = preApprovalPath(u"TEST");
  LogCapture capture;
  addPreApproval(u"TEST");
  EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, path));
  removePreApproval(u"TEST");
  EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, path));
  EXPECT_EQ(capture.lines(), std::vector<LoggedLine>{});
  removePreApproval(u"TEST");
  EXPECT_EQ(capture.lines(),
            (std::vector<LoggedLine>{{kLevelInfo, u"regmisc", u"",
                                      u"When deleting key " + path + u": " +
                                          failureText(ERROR_FILE_NOT_FOUND)}}));
}

TEST_F(Registrations, ElevationPolicyIsRemovedOnceThenLogged) {
  ScratchKey scratch(u"elevation");
  std::u16string path = elevationPolicyKeyPath();
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(scratch.hkey(), wide(path), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  LogCapture capture;
  removeElevationPolicy(scratch.get());
  EXPECT_FALSE(keyExists(scratch.hkey(), path));
  EXPECT_TRUE(keyExists(scratch.hkey(),
                        u"Software\\Microsoft\\Internet Explorer\\Low Rights\\ElevationPolicy"));
  removeElevationPolicy(scratch.get());
  EXPECT_EQ(capture.lines(),
            (std::vector<LoggedLine>{{kLevelInfo, u"uninst", u"",
                                      u"When deleting elevation key: " +
                                          failureText(ERROR_FILE_NOT_FOUND)}}));
}

}  // namespace
}  // namespace quor::win32
