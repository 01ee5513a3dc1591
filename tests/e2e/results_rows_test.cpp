// Ways out of an installation that need the user's shell, registry or the
// installed client to misbehave: no application-data folder, no Programs
// folder, a record that cannot be written and a client that cannot be
// started. Each ends with its exit code, the machine installed or as it was,
// and a log that says what happened.
#include <shlobj.h>

#include <memory>
#include <vector>

#include "e2e/support/e2e_installation.h"
#include "e2e/support/fault_damage.h"
#include "e2e/support/fault_run.h"
#include "e2e/support/installation_snapshot.h"
#include "e2e/support/shell_folder_redirect.h"
#include "tests/win32/displayless_driver.h"
#include "tests/win32/ui_driver.h"

namespace quor::e2e {
namespace {

const std::wstring kSilent = L"-silent -eulaaccepted:1004130.en";
const std::wstring kClient = L"QuorvellaClient.exe";
// Known folder FOLDERID_LocalAppDataLow, by the name the shell stores it under.
const std::wstring kLocalAppDataLow = L"{A520A1A4-1780-4FF6-BD18-167343C5AF16}";
const std::wstring kVendorKey = L"Software\\Quorvella";
// Never made by a test: a shell folder pointed here does not exist.
const std::wstring kMissing = L"C:\\quor-rows-missing";
const std::u16string kBoxCaption = u"Quorvella Streaming Services";

std::wstring recordKey() { return kProductKey + L"\\Demo Version"; }
std::wstring folderAbove() { return folderOf(CSIDL_APPDATA) + L"\\Quorvella"; }

std::string bigEndian32(std::size_t value) {
  std::string bytes(4, '\0');
  for (int i = 3; i >= 0; --i, value >>= 8) bytes[static_cast<std::size_t>(i)] = char(value & 0xFF);
  return bytes;
}

// The payload with one record's content replaced, the archive still whole.
std::string withContent(const std::string& archive, const std::string& name,
                        const std::string& content) {
  for (const ArchiveEntry& entry : archiveEntries(archive)) {
    if (entry.name != name) continue;
    return archive.substr(0, entry.content - 4) + bigEndian32(content.size()) + content +
           archive.substr(entry.content + entry.size);
  }
  return "";
}

class ResultsRows : public ::testing::Test {
 protected:
  void SetUp() override {
    removeEverything();
    folderAboveWasThere_ = exists(folderAbove());
    before_ = takeSnapshot();
  }
  // Redirects go first, whatever the test did: the rest needs the real folders.
  void TearDown() override {
    redirects_.clear();
    removeEverything();
    RegDeleteTreeW(HKEY_CURRENT_USER, kVendorKey.c_str());
    removeTree(kMissing);
    DeleteFileW(kMissing.c_str());
    discardDamagedSetup();
  }

  static void removeEverything() {
    removeInstallation();
    RemoveDirectoryW(folderAbove().c_str());
  }
  void redirect(const std::wstring& name, const std::wstring& folder) {
    redirects_.push_back(std::make_unique<ShellFolderRedirect>(name, folder));
  }
  void restoreFolders() { redirects_.clear(); }

  // Exactly as before the run: no files (nor the folder above, when the run
  // made it), shortcuts, record, entry or client.
  void expectAsBefore() const {
    EXPECT_TRUE(sameInstallation(before_, takeSnapshot()));
    EXPECT_FALSE(exists(installFolder()));
    EXPECT_EQ(exists(folderAbove()), folderAboveWasThere_);
    EXPECT_FALSE(exists(kMissing));
    EXPECT_FALSE(clientRunning());
  }

  bool folderAboveWasThere_ = false;
  InstallationSnapshot before_;
  std::vector<std::unique_ptr<ShellFolderRedirect>> redirects_;
};

void expectLogged(const SetupOutcome& run, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    EXPECT_TRUE(contains(run.log, line)) << line << "\n" << run.log;
  }
}

TEST_F(ResultsRows, NoApplicationDataFolderStopsWith300AndWritesNothing) {
  redirect(L"AppData", kMissing + L"\\AppData");
  SetupOutcome run = runLogged(kSilent);
  restoreFolders();
  EXPECT_EQ(run.exitCode, 300u);
  EXPECT_FALSE(run.showedWindow);
  expectLogged(run, {"Shows messages box ErrorLocatingAppDataDirectoy localized Could not "
                     "determine folder to install in.",
                     "consider user to have selected 0"});
  EXPECT_FALSE(contains(run.log, "Created file")) << run.log;
  EXPECT_FALSE(contains(run.log, "We will uninstall everything")) << run.log;
  expectAsBefore();
}

// A protected-mode install asks for its folder to be made; below a plain
// file it cannot be. That is a failure of the configuration's loading.
TEST_F(ResultsRows, NoProtectedModeFolderEndsWith400AndWritesNothing) {
  const std::wstring file = kMissing;
  ASSERT_TRUE(CloseHandle(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0,
                                      nullptr)));
  redirect(kLocalAppDataLow, file + L"\\LocalLow");
  SetupOutcome run = runLogged(kSilent + L" -pminstall");
  restoreFolders();
  DeleteFileW(file.c_str());
  EXPECT_EQ(run.exitCode, 400u);
  EXPECT_FALSE(run.showedWindow);
  expectLogged(run, {"When getting install path: ", "Caught on toplevel"});
  EXPECT_FALSE(contains(run.log, "Created file")) << run.log;
  expectAsBefore();
}

// Abort, the silent answer, undoes what was written, the add/remove-programs
// entry too.
TEST_F(ResultsRows, NoProgramsFolderAbortStopsWith300AndRollsBack) {
  redirect(L"Programs", kMissing + L"\\Programs");
  SetupOutcome run = runLogged(kSilent);
  restoreFolders();
  EXPECT_EQ(run.exitCode, 300u);
  EXPECT_FALSE(run.showedWindow);
  expectLogged(run, {"Created file " + utf8(installFolder() + L"\\" + kClient),
                     "Shows messages box ErrorLocatingProgramsDirectory localized Could not "
                     "determine folder to create shortcuts in.",
                     "consider user to have selected 3"});
  EXPECT_FALSE(contains(run.log, "We are finished installing")) << run.log;
  EXPECT_FALSE(keyExists(kEntryKey));
  expectAsBefore();
}

// Retry asks again while the folder is still missing; Ignore installs
// without shortcuts.
TEST_F(ResultsRows, NoProgramsFolderRetryThenIgnoreInstallsWithoutShortcuts) {
  testing::useDisplaylessDriver();
  redirect(L"Programs", kMissing + L"\\Programs");
  SetupRun run(L"-eulaaccepted:1004130.en");
  ASSERT_TRUE(run.started());
  for (const char16_t* answer : {u"4", u"5"}) {
    testing::DriverResult box =
        testing::runDriver(u"--timeout 30000 \"" + kBoxCaption + u"\" list");
    ASSERT_EQ(box.exitCode, 0u) << box.output;
    EXPECT_TRUE(contains(box.output, "Could not determine folder to create shortcuts in."))
        << box.output;
    testing::DriverResult pressed = testing::runDriver(
        u"--timeout 5000 \"" + kBoxCaption + u"\" press " + answer + u" gone");
    ASSERT_EQ(pressed.exitCode, 0u) << pressed.output;
  }
  SetupOutcome outcome = run.finish();
  restoreFolders();
  EXPECT_EQ(outcome.exitCode, 100u);
  expectLogged(outcome, {"Return values from message box was Retry",
                         "Return values from message box was 5", "Plugin successfully invoked"});
  EXPECT_EQ(registryText(recordKey(), L"InstallDir"), installFolder());
  EXPECT_TRUE(keyExists(kEntryKey));
  EXPECT_FALSE(exists(menuFolder()));
  EXPECT_NE(clientCommandLine().find(" -inv:installer"), std::string::npos);
}

// The record's key cannot be made below a volatile key: the registry refuses
// a non-volatile child there (ERROR_CHILD_MUST_BE_VOLATILE), on Windows and
// under Wine alike. The volatile key is the test's and goes in TearDown.
bool makeVolatileVendorKey() {
  RegDeleteTreeW(HKEY_CURRENT_USER, kVendorKey.c_str());
  HKEY vendor = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kVendorKey.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, &vendor, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  HKEY child = nullptr;
  LSTATUS refused = RegCreateKeyExW(vendor, L"probe", 0, nullptr, REG_OPTION_NON_VOLATILE,
                                    KEY_ALL_ACCESS, nullptr, &child, nullptr);
  if (refused == ERROR_SUCCESS) {
    RegCloseKey(child);
    RegDeleteKeyW(vendor, L"probe");
  }
  RegCloseKey(vendor);
  return refused == ERROR_CHILD_MUST_BE_VOLATILE;
}

TEST_F(ResultsRows, RecordNotWrittenStopsWith300AndRollsBack) {
  if (!makeVolatileVendorKey()) {
    GTEST_SKIP() << "This registry lets a non-volatile key be made below a volatile one, so no "
                    "installation record can be refused here";
  }
  SetupOutcome run = runLogged(kSilent);
  EXPECT_EQ(run.exitCode, 300u);
  EXPECT_FALSE(run.showedWindow);
  expectLogged(run, {"Shows messages box ErrorWritingRegistry",
                     "localized When writing to the registry: [1021]",
                     "consider user to have selected 0"});
  EXPECT_FALSE(contains(run.log, "We are finished installing")) << run.log;
  EXPECT_FALSE(keyExists(kProductKey));
  EXPECT_FALSE(keyExists(kEntryKey));
  RegDeleteTreeW(HKEY_CURRENT_USER, kVendorKey.c_str());
  expectAsBefore();
}

TEST_F(ResultsRows, ClientThatCannotBeStartedEndsWith100Installed) {
  const std::string payload = unpacked(embeddedResource(setupPath(), kPayloadResource));
  const std::string notAProgram = "This is not a program.\r\n";
  const std::string damaged = withContent(payload, utf8(kClient), notAProgram);
  ASSERT_FALSE(damaged.empty());
  const std::wstring program = setupWithResource(kPayloadResource, packed(damaged));
  ASSERT_FALSE(program.empty());
  SetupOutcome run = runLogged(kSilent, program);
  EXPECT_EQ(run.exitCode, 100u);
  EXPECT_FALSE(run.showedWindow);
  const std::wstring client = installFolder() + L"\\" + kClient;
  expectLogged(run, {"We are finished installing and will invoke the plugin as \"" + utf8(client) +
                         "\" -inv:installer",
                     "When launching process",
                     "Shows messages box CouldNotExecute_program_errormsg",
                     "localized Could not execute program " + utf8(client) + ": [",
                     "consider user to have selected 0"});
  EXPECT_FALSE(contains(run.log, "Plugin successfully invoked")) << run.log;
  EXPECT_EQ(readFile(client), notAProgram);
  EXPECT_EQ(registryText(recordKey(), L"InstallDir"), installFolder());
  EXPECT_TRUE(keyExists(kEntryKey));
  EXPECT_TRUE(exists(menuFolder() + L"\\License.lnk"));
  EXPECT_FALSE(clientRunning());
}

}  // namespace
}  // namespace quor::e2e
