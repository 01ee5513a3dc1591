// The fault matrix: the real quorsetup.exe under Wine against a full drive,
// files in the way, locked files, odd installation records and damaged
// resources. Every cell ends with the machine fully installed or as before,
// the exit code of its way out, and a log that says what happened.
#include <shlobj.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include "e2e/support/e2e_installation.h"
#include "e2e/support/fault_damage.h"
#include "e2e/support/fault_drive.h"
#include "e2e/support/fault_run.h"
#include "e2e/support/installation_snapshot.h"
#include "tests/win32/displayless_driver.h"
#include "tests/win32/test_files.h"
#include "tests/win32/ui_driver.h"
#include "runtime/text.h"
#include "win32/wide.h"

namespace quor::e2e {
namespace {

const std::wstring kAccepted = L"-eulaaccepted:1004130.en";
const std::wstring kSilent = L"-silent " + kAccepted;
const std::wstring kLibrary = L"sua-1103234-0-libQuorvellaClient.dll";
const std::u16string kBoxCaption = u"Quorvella Streaming Services";

std::wstring recordKey() { return kProductKey + L"\\Demo Version"; }
std::wstring inFolder(const std::wstring& name) { return installFolder() + L"\\" + name; }
std::wstring wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }
std::u16string decimalText(int number) {
  const std::string digits = std::to_string(number);
  return std::u16string(digits.begin(), digits.end());
}

const std::string& packedPayload() {
  static const std::string bytes = embeddedResource(setupPath(), kPayloadResource);
  return bytes;
}

// The archive inside the packed resource.
const std::string& payload() {
  static const std::string bytes = unpacked(packedPayload());
  return bytes;
}

std::set<std::wstring> namesIn(const std::wstring& folder, const std::wstring& pattern = L"*") {
  std::set<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((folder + L"\\" + pattern).c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if (std::wstring(found.cFileName) != L"." && std::wstring(found.cFileName) != L"..") {
      names.insert(found.cFileName);
    }
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return names;
}

std::wstring tempFolder() {
  wchar_t folder[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, folder);
  std::wstring path = folder;
  return path.substr(0, path.size() - 1);
}

void writeText(const std::wstring& path, const std::string& text) {
  std::ofstream(std::filesystem::path(path), std::ios::binary) << text;
}

// The rest of the log line that starts with `start`, empty when none does.
std::string lineAfter(const std::string& log, const std::string& start) {
  std::size_t at = log.find(start);
  if (at == std::string::npos) return "";
  at += start.size();
  return log.substr(at, log.find_first_of("\r\n", at) - at);
}

// What the user is told about a file that cannot be written: the path and
// the system's error code.
std::string writeFailureShown(const std::wstring& path, int code) {
  return "localized Could not write file " + utf8(path) + ": [" + std::to_string(code) + "]";
}

std::wstring folderAbove() { return folderOf(CSIDL_APPDATA) + L"\\Quorvella"; }

// The folder above the installation folder goes too unless other product
// groups are installed there: an installation that is rolled back leaves
// nothing.
void removeEverything() {
  removeInstallation();
  RemoveDirectoryW(folderAbove().c_str());
}

void makeInstallFolder() {
  CreateDirectoryW(folderAbove().c_str(), nullptr);
  CreateDirectoryW(installFolder().c_str(), nullptr);
}

// The record, entry and shortcuts of a previous installation are gone.
void expectNoRegistrations() {
  EXPECT_FALSE(keyExists(kProductKey));
  EXPECT_FALSE(keyExists(kEntryKey));
  EXPECT_FALSE(exists(menuFolder()));
}

// A complete installation: every payload file with its content, the
// agreement, the record, the entry, the three shortcuts and the client.
void expectInstalled() {
  for (const ArchiveEntry& entry : archiveEntries(payload())) {
    EXPECT_EQ(readFile(inFolder(wide(entry.name))), payload().substr(entry.content, entry.size))
        << entry.name;
  }
  EXPECT_EQ(readFile(inFolder(L"eula.rtf")).rfind("{\\rtf", 0), 0u);
  EXPECT_EQ(registryText(recordKey(), L"InstallDir"), installFolder());
  EXPECT_EQ(registryText(recordKey(), L"EulaId"), L"1004130.en");
  EXPECT_TRUE(registryText(kEntryKey, L"DisplayName").has_value());
  EXPECT_EQ(namesIn(menuFolder()).size(), 3u);
  EXPECT_NE(clientCommandLine().find(" -inv:installer"), std::string::npos);
}

// The driver on the installer's message box: "list" its texts, "press N gone".
testing::DriverResult onTheBox(const std::u16string& action, int timeoutMillis = 30000) {
  return testing::runDriver(u"--timeout " + decimalText(timeoutMillis) + u" \"" + kBoxCaption +
                            u"\" " + action);
}

void installFirst() {
  ASSERT_EQ(runSetup(kSilent), 100u);
  endStartedClient();
}

// Where the removal kept a file of the old installation, from the log.
std::string keptAs(const std::string& log, const std::wstring& path) {
  return between(log, "Kept " + utf8(path) + " as ", " until the new installation is complete");
}

std::wstring leftoversKey() { return kProductKey + L"\\Leftovers"; }

// The installation's files as the next run would find them: the kept folder
// beside it, remembered copies, everything the snapshot shows.
void expectGivenBack(const InstallationSnapshot& before) {
  EXPECT_TRUE(sameInstallation(before, takeSnapshot()));
  EXPECT_FALSE(keyExists(leftoversKey()));
}

class FaultMatrix : public ::testing::Test {
 protected:
  void SetUp() override {
    removeEverything();
    folderAboveWasThere_ = exists(folderAbove());
  }
  void TearDown() override { removeEverything(); }

  // Nothing of an installation is left: no folder (nor the one above it,
  // when this run made it), no record, entry, shortcuts or client.
  void expectNothingInstalled() const {
    EXPECT_FALSE(exists(installFolder()));
    EXPECT_EQ(exists(folderAbove()), folderAboveWasThere_);
    EXPECT_FALSE(keyExists(kProductKey));
    EXPECT_FALSE(keyExists(kEntryKey));
    EXPECT_FALSE(exists(menuFolder()));
    EXPECT_FALSE(clientRunning());
  }

  // Each damage ends with 400 and the machine as it was: nothing installed,
  // or the installation there before, untouched.
  void expectDamageRefused(int resource, const std::vector<Damage>& damages,
                           bool overInstallation = false) const;

  bool folderAboveWasThere_ = false;
};

// ---- a full drive

// The user's application data on the small drive Q:, filled up to the room
// the test leaves.
class FullDrive : public FaultMatrix {
 protected:
  void SetUp() override {
    FaultMatrix::SetUp();
    if (std::optional<std::string> missing = fullDriveMissing()) {
      GTEST_SKIP() << "No full drive can be made here: " << *missing;
    }
    CreateDirectoryW((kFullDrive + L"AppData").c_str(), nullptr);
    redirect_.emplace(kFullDrive + L"AppData");
    removeEverything();
    folderAboveWasThere_ = exists(folderAbove());
  }
  void TearDown() override {
    if (redirect_) {
      removeEverything();
      DeleteFileW(filler().c_str());
      redirect_.reset();
    }
    FaultMatrix::TearDown();
  }

  static std::wstring filler() { return kFullDrive + L"filler.bin"; }

  // Room for the records before the largest one (tmpfs counts whole pages),
  // so that the largest finds the drive full.
  static ArchiveEntry fillUpToTheLargestRecord() {
    const std::vector<ArchiveEntry> entries = archiveEntries(payload());
    auto largest = std::max_element(entries.begin(), entries.end(),
                                    [](auto& a, auto& b) { return a.size < b.size; });
    std::uint64_t room = 0;
    for (auto entry = entries.begin(); entry != largest; ++entry) {
      room += (entry->size + 4095) / 4096 * 4096;
    }
    EXPECT_TRUE(fillLeaving(filler(), room));
    return *largest;
  }

  std::optional<AppDataRedirect> redirect_;
};

TEST_F(FullDrive, SilentRunRollsBackWith300) {
  const ArchiveEntry failing = fillUpToTheLargestRecord();
  SetupOutcome run = runLogged(kSilent);
  EXPECT_EQ(run.exitCode, 300u);
  EXPECT_FALSE(run.showedWindow);
  expectNothingInstalled();
  const std::string first = utf8(inFolder(wide(archiveEntries(payload()).front().name)));
  EXPECT_TRUE(contains(run.log, "Created file " + first)) << run.log;
  EXPECT_TRUE(contains(run.log, "When writing file " + utf8(inFolder(wide(failing.name))))) << run.log;
  EXPECT_TRUE(contains(run.log, writeFailureShown(inFolder(wide(failing.name)), 112))) << run.log;
  EXPECT_TRUE(contains(run.log, "consider user to have selected 3")) << run.log;
}

TEST_F(FullDrive, ReinstallGivesTheOldInstallationBack) {
  installFirst();
  const InstallationSnapshot before = takeSnapshot();
  fillUpToTheLargestRecord();
  SetupOutcome run = runLogged(kSilent);
  EXPECT_EQ(run.exitCode, 300u);
  EXPECT_TRUE(contains(run.log, "[112]")) << run.log;
  expectGivenBack(before);
}

TEST_F(FullDrive, RetryAfterSpaceIsFreedInstalls) {
  testing::useDisplaylessDriver();
  const ArchiveEntry failing = fillUpToTheLargestRecord();
  SetupRun run(kAccepted);
  ASSERT_TRUE(run.started());
  testing::DriverResult box = onTheBox(u"list");
  ASSERT_EQ(box.exitCode, 0u) << box.output;
  EXPECT_TRUE(contains(box.output, "Could not write file")) << box.output;
  EXPECT_TRUE(contains(box.output, failing.name)) << box.output;
  EXPECT_TRUE(contains(box.output, "[112]")) << box.output;

  ASSERT_TRUE(DeleteFileW(filler().c_str()));
  testing::DriverResult retry = onTheBox(u"press 4 gone", 5000);
  EXPECT_EQ(retry.exitCode, 0u) << retry.output;
  SetupOutcome outcome = run.finish();
  EXPECT_EQ(outcome.exitCode, 100u);
  expectInstalled();
  EXPECT_TRUE(contains(outcome.log, "Return values from message box was Retry")) << outcome.log;
  EXPECT_TRUE(contains(outcome.log, "Created file " + utf8(inFolder(wide(failing.name)))))
      << outcome.log;
}

// ---- files in the way

TEST_F(FaultMatrix, ReadOnlyFileOfTheOldInstallationIsMovedAside) {
  installFirst();
  const std::wstring library = inFolder(kLibrary);
  ASSERT_TRUE(SetFileAttributesW(library.c_str(), FILE_ATTRIBUTE_READONLY));
  SetupOutcome run = runLogged(kSilent);
  EXPECT_EQ(run.exitCode, 100u);
  expectInstalled();
  // Kept by renaming, which the attribute allows; deleting the kept copy is
  // refused, so it is moved aside, and that copy, the product's own, loses
  // the attribute and goes at the end of the run.
  const std::string kept = keptAs(run.log, library);
  ASSERT_FALSE(kept.empty()) << run.log;
  EXPECT_TRUE(contains(lineAfter(run.log, "When deleting file " + kept), "[5]")) << run.log;
  const std::string moved =
      between(run.log, "Successfully moved " + kept + " into temporary folder in ", "; will");
  ASSERT_FALSE(moved.empty()) << run.log;
  EXPECT_TRUE(contains(run.log, "Successfully deleted file " + moved)) << run.log;
  EXPECT_FALSE(exists(wide(moved)));
  EXPECT_FALSE(exists(wide(kept)));
  EXPECT_FALSE(keyExists(leftoversKey()));
}

// Whether this system opens a read-only file for writing: Windows refuses
// (ERROR_ACCESS_DENIED); Wine run by root does not, root ignoring the missing
// write permission that stands for the attribute.
bool readOnlyFilesAreWritable(const std::wstring& probe) {
  writeText(probe, "probe");
  SetFileAttributesW(probe.c_str(), FILE_ATTRIBUTE_READONLY);
  HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  bool writable = file != INVALID_HANDLE_VALUE;
  if (writable) CloseHandle(file);
  SetFileAttributesW(probe.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(probe.c_str());
  return writable;
}

TEST_F(FaultMatrix, ReadOnlyFileNoRuleRemovesIsWrittenOverOrStopsWith300) {
  // Without the old module description no removal rule names this file.
  makeInstallFolder();
  const std::wstring name = L"sua-1103234-0-dynfiles.zip";
  const bool writable = readOnlyFilesAreWritable(inFolder(L"probe.txt"));
  writeText(inFolder(name), "older dynamic files");
  ASSERT_TRUE(SetFileAttributesW(inFolder(name).c_str(), FILE_ATTRIBUTE_READONLY));
  SetupOutcome run = runLogged(kSilent);
  if (writable) {
    EXPECT_EQ(run.exitCode, 100u);
    expectInstalled();
    return;
  }
  EXPECT_EQ(run.exitCode, 300u);
  EXPECT_EQ(namesIn(installFolder()), std::set<std::wstring>{name});
  EXPECT_EQ(readFile(inFolder(name)), "older dynamic files");
  expectNoRegistrations();
  EXPECT_TRUE(contains(run.log, writeFailureShown(inFolder(name), 5))) << run.log;
}

TEST_F(FaultMatrix, FolderInPlaceOfAPayloadFileStopsWith300AndStays) {
  makeInstallFolder();
  const std::wstring name = L"sua-1103234-0-apquorvella.dll";
  ASSERT_TRUE(CreateDirectoryW(inFolder(name).c_str(), nullptr));
  SetupOutcome run = runLogged(kSilent);
  EXPECT_EQ(run.exitCode, 300u);
  EXPECT_EQ(namesIn(installFolder()), std::set<std::wstring>{name});
  EXPECT_TRUE(GetFileAttributesW(inFolder(name).c_str()) & FILE_ATTRIBUTE_DIRECTORY);
  expectNoRegistrations();
  EXPECT_TRUE(contains(run.log, "When writing file " + utf8(inFolder(name)) + ": ")) << run.log;
}

// One wineserver runs the whole test command, so no restart carries out the
// reboot deletion between the two runs: the second run's sweep is what
// deletes the copy.
TEST_F(FaultMatrix, LockedClientLibraryIsMovedAsideRememberedAndSweptByTheNextRun) {
  installFirst();
  // A library in use is mapped as an image: it can be renamed, not deleted.
  const std::wstring library = inFolder(kLibrary);
  ASSERT_TRUE(CopyFileW((folderOf(CSIDL_SYSTEM) + L"\\version.dll").c_str(), library.c_str(),
                        FALSE));
  HMODULE loaded = LoadLibraryExW(library.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  ASSERT_NE(loaded, nullptr);
  SetupOutcome run = runLogged(kSilent);
  EXPECT_EQ(run.exitCode, 100u);
  expectInstalled();
  const std::string kept = keptAs(run.log, library);
  ASSERT_FALSE(kept.empty()) << run.log;
  EXPECT_TRUE(contains(lineAfter(run.log, "When deleting file " + kept), "[5]")) << run.log;
  const std::string moved =
      between(run.log, "Successfully moved " + kept + " into temporary folder in ", "; will");
  ASSERT_FALSE(moved.empty()) << run.log;
  EXPECT_TRUE(exists(wide(moved)));
  EXPECT_FALSE(contains(run.log, "When scheduling deletion of")) << run.log;
  EXPECT_TRUE(registryText(leftoversKey(), L"f" + wide(moved)).has_value());

  FreeLibrary(loaded);
  endStartedClient();
  SetupOutcome next = runLogged(kSilent);
  EXPECT_EQ(next.exitCode, 100u);
  EXPECT_TRUE(contains(next.log, "Successfully deleted file " + moved)) << next.log;
  EXPECT_FALSE(exists(wide(moved)));
  EXPECT_FALSE(keyExists(leftoversKey()));
  expectInstalled();
}

TEST_F(FaultMatrix, LockedFileThatCannotBeMovedStopsWith300AndGivesTheOldInstallationBack) {
  installFirst();
  const InstallationSnapshot before = takeSnapshot();
  const std::wstring library = inFolder(kLibrary);
  const std::set<std::wstring> temporaryFiles = namesIn(tempFolder(), L"quo*.tmp");
  HANDLE held = CreateFileW(library.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  SetupOutcome run = runLogged(kSilent);
  CloseHandle(held);
  EXPECT_EQ(run.exitCode, 300u);
  // Abort at the write error gives the old installation back whole, the
  // locked file never having moved; no temporary file is left anywhere.
  expectGivenBack(before);
  EXPECT_EQ(namesIn(tempFolder(), L"quo*.tmp"), temporaryFiles);
  EXPECT_TRUE(contains(lineAfter(run.log, "When deleting file " + utf8(library)), "[32]"))
      << run.log;
  EXPECT_TRUE(contains(lineAfter(run.log, "When keeping file " + utf8(library)), "[32]"))
      << run.log;
  for (const std::string& line : std::vector<std::string>{
           "When trying to move file into temporary folder ", "When trying to rename file",
           writeFailureShown(library, 32), "consider user to have selected 3"}) {
    EXPECT_TRUE(contains(run.log, line)) << line << "\n" << run.log;
  }
}

// ---- a reinstall that fails after the removal

std::string bigEndian(std::uint64_t value, int bytes) {
  std::string out(static_cast<std::size_t>(bytes), '\0');
  for (int i = bytes - 1; i >= 0; --i, value >>= 8) out[static_cast<std::size_t>(i)] = char(value & 0xFF);
  return out;
}

// The payload with one more record whose name no file may have, packed
// with a checksum that matches: only the record's check finds it.
std::string withUnsafeRecord() {
  const std::string name = "a:b.txt";
  return packed(payload() + bigEndian(name.size(), 4) + name + bigEndian(0, 8) +
                bigEndian(1, 4) + "x");
}

// The archive cut inside the content of a record half-way through, packed
// as it is: the records before it are written first.
std::string cutShort() {
  const std::vector<ArchiveEntry> entries = archiveEntries(payload());
  return packed(payload().substr(0, entries[entries.size() / 2].content + 1));
}

// The record's keys made volatile: the registry then refuses the new
// installation's record (a non-volatile key below a volatile one), and
// must take the old one back as it was.
void makeRecordVolatile() {
  std::vector<std::pair<std::wstring, std::wstring>> values;
  for (const wchar_t* name : {L"EulaAccepted", L"EulaId", L"EulaMethod", L"InstallDir", L"Language",
                              L"LauncherExe", L"Variant", L"Startup", L"Idle"}) {
    if (auto text = registryText(recordKey(), name)) values.emplace_back(name, *text);
  }
  ASSERT_EQ(values.size(), 9u);
  ASSERT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Quorvella"), ERROR_SUCCESS);
  HKEY key = HKEY_CURRENT_USER;
  for (const wchar_t* level : {L"Software\\Quorvella", kProduct.c_str(), L"Demo Version"}) {
    HKEY next = nullptr;
    ASSERT_EQ(RegCreateKeyExW(key, level, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr,
                              &next, nullptr),
              ERROR_SUCCESS);
    if (key != HKEY_CURRENT_USER) RegCloseKey(key);
    key = next;
  }
  for (const auto& [name, text] : values) {
    RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }
  RegCloseKey(key);
}

TEST_F(FaultMatrix, ReinstallThatFailsAfterTheRemovalGivesTheOldInstallationBack) {
  struct Case {
    const char* what;
    DWORD exitCode;
    std::string payload;  // empty: the shipped one
    bool volatileRecord;
    const char* logged;
  };
  const Case cases[] = {
      {"payload cut short", 400, cutShort(), false, "Caught on toplevel"},
      {"a failure that escapes (a record no file may be named by)", 400, withUnsafeRecord(), false,
       "is not a plain file name"},
      {"record refused", 300, "", true, "localized When writing to the registry: [1021]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    removeEverything();
    installFirst();
    if (c.volatileRecord) makeRecordVolatile();
    const InstallationSnapshot before = takeSnapshot();
    const std::wstring program =
        c.payload.empty() ? setupPath() : setupWithResource(kPayloadResource, c.payload);
    ASSERT_FALSE(program.empty());
    SetupOutcome run = runLogged(kSilent, program);
    discardDamagedSetup();
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_FALSE(run.showedWindow);
    EXPECT_TRUE(contains(run.log, "Kept " + utf8(inFolder(kLibrary)))) << run.log;
    EXPECT_TRUE(contains(run.log, c.logged)) << run.log;
    EXPECT_TRUE(contains(run.log, "Put back " + utf8(inFolder(kLibrary)))) << run.log;
    expectGivenBack(before);
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Quorvella");
  }
}

// How often the path waits for deletion at the next reboot.
int pendingDeletions(const std::wstring& path) {
  const std::wstring wanted = L"\\??\\" + path;
  int count = 0;
  for (const std::u16string& entry :
       splitString(::quor::testing::pendingFileRenames(), u'\0', false)) {
    count += _wcsicmp(win32::wide(entry), wanted.c_str()) == 0;
  }
  return count;
}

// A file held while the removal runs can be neither kept, deleted nor moved,
// so it waits for a reboot; let go before the new installation writes it,
// the new file must not be deleted at that reboot. The debug message after
// the removal holds the run there while the file is let go.
TEST_F(FaultMatrix, FileLetGoAfterTheRemovalIsNotDeletedAtTheNextReboot) {
  testing::useDisplaylessDriver();
  installFirst();
  const std::wstring library = inFolder(kLibrary);
  const int pendingBefore = pendingDeletions(library);
  HANDLE held = CreateFileW(library.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  SetupRun run(kAccepted + L" -promptafteruninstall");
  ASSERT_TRUE(run.started());
  testing::DriverResult reinstall = onTheBox(u"press 6 gone");
  EXPECT_EQ(reinstall.exitCode, 0u) << reinstall.output;
  testing::DriverResult debug = onTheBox(u"list");
  EXPECT_TRUE(contains(debug.output, "Previous version is uninstalled.")) << debug.output;
  CloseHandle(held);
  testing::DriverResult ok = onTheBox(u"press 1 gone", 5000);
  EXPECT_EQ(ok.exitCode, 0u) << ok.output;
  SetupOutcome outcome = run.finish();
  EXPECT_EQ(outcome.exitCode, 100u);
  expectInstalled();
  EXPECT_TRUE(contains(outcome.log, "Does not schedule deletion of f" + utf8(library) +
                                        ": the new installation wrote it"))
      << outcome.log;
  EXPECT_EQ(pendingDeletions(library), pendingBefore);
}

// Virus scanners and indexers hold files for a moment: a file of the old
// installation (deleted by the removal) and one in the way of the new
// installation (written over) are each held without sharing for 1.5 s
// from the start of a silent run, which waits them out.
TEST_F(FaultMatrix, FilesHeldForAMomentAreWaitedOut) {
  struct Case {
    const char* what;
    std::wstring name;
    bool installedBefore;
  };
  const Case cases[] = {
      {"a file of the old installation", kLibrary, true},
      {"a file no removal rule names", L"sua-1103234-0-dynfiles.zip", false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    removeEverything();
    if (test.installedBefore) {
      installFirst();
    } else {
      makeInstallFolder();
      writeText(inFolder(test.name), "older dynamic files");
    }
    HANDLE held = CreateFileW(inFolder(test.name).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::thread release([held] {
      Sleep(1500);
      CloseHandle(held);
    });
    SetupOutcome run = runLogged(kSilent);
    release.join();
    EXPECT_EQ(run.exitCode, 100u) << run.log;
    expectInstalled();
    EXPECT_FALSE(contains(run.log, "[32]")) << run.log;
  }
}

// ---- odd installation records

TEST_F(FaultMatrix, RecordHoldingADwordValueCountsAsAbsent) {
  installFirst();
  const DWORD seven = 7;
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, recordKey().c_str(), L"Version", REG_DWORD, &seven,
                            sizeof seven),
            ERROR_SUCCESS);
  SetupOutcome run = runLogged(kSilent);
  EXPECT_EQ(run.exitCode, 100u);
  EXPECT_FALSE(contains(run.log, "Shows messages box Reinstall")) << run.log;
  EXPECT_TRUE(contains(run.log, "Installation directory is " + utf8(installFolder()))) << run.log;
  expectInstalled();
  // The new record is whole again: the stray value is gone.
  EXPECT_NE(RegGetValueW(HKEY_CURRENT_USER, recordKey().c_str(), L"Version", RRF_RT_ANY, nullptr,
                         nullptr, nullptr),
            ERROR_SUCCESS);
}

void recordInstallDir(const std::wstring& folder) {
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, recordKey().c_str(), L"InstallDir", REG_SZ,
                            folder.c_str(),
                            static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
}

// Names every rule of the removal would take from a folder it cleans.
const wchar_t* const kRuleNames[] = {L"setup.cfg", L"cache.xml", L"gc.log", L"install.xml",
                                     L"tmp-notes.txt", L"eula-notes.rtf", L"quo1.tmp", L"hs_err_1.log"};

struct ForeignFolderCase {
  const char* name;
  std::wstring recorded;  // the record's InstallDir
  std::wstring folder;    // where that is, with the files of another program
  bool plantedClient;     // a QuorvellaClient.exe among them
  const char* reason;
};

TEST_F(FaultMatrix, RecordNamingAFolderThatIsNotTheProductsCleansOnlyThisRunsFolder) {
  const std::wstring documents = folderOf(CSIDL_PERSONAL);
  const std::wstring temp = tempFolder();
  const ForeignFolderCase cases[] = {
      {"missing", L"C:\\quor-fault-gone\\Quorvella Streaming Services", L"", false,
       "it holds neither the client nor a module description"},
      {"in_documents", documents + L"\\quor-notes", documents + L"\\quor-notes", false,
       "it holds neither the client nor a module description"},
      {"documents_itself", documents, documents, true,
       "it is a folder of the shell or the user's profile folder"},
      // Resolved against the working folder (the run's, in the temporary folder).
      {"relative", L"..\\quor-relative", temp + L"\\quor-relative", true,
       "it is not an absolute local path"},
  };
  for (const ForeignFolderCase& c : cases) {
    SCOPED_TRACE(c.name);
    installFirst();
    recordInstallDir(c.recorded);
    writeText(inFolder(L"TMP-older.Log"), "left by an older version");
    std::vector<std::wstring> foreign;
    if (!c.folder.empty()) {
      CreateDirectoryW(c.folder.c_str(), nullptr);
      for (const wchar_t* name : kRuleNames) foreign.push_back(c.folder + L"\\" + name);
      if (c.plantedClient) foreign.push_back(c.folder + L"\\QuorvellaClient.exe");
      for (const std::wstring& file : foreign) writeText(file, "another program's");
    }
    SetupOutcome run = runLogged(kSilent);
    EXPECT_EQ(run.exitCode, 100u);
    for (const std::wstring& file : foreign) {
      EXPECT_EQ(readFile(file), "another program's") << utf8(file);
      DeleteFileW(file.c_str());
    }
    if (c.folder != documents && !c.folder.empty()) RemoveDirectoryW(c.folder.c_str());
    const std::string warning = "The installation record names the folder " + utf8(c.recorded) +
                                ", which is passed over: " + c.reason + "; cleans " +
                                utf8(installFolder()) + " instead";
    EXPECT_TRUE(contains(run.log, warning)) << warning << "\n" << run.log;
    EXPECT_TRUE(contains(run.log, "Installation directory is " + utf8(installFolder())));
    EXPECT_FALSE(exists(inFolder(L"TMP-older.Log")));
    EXPECT_FALSE(exists(L"C:\\quor-fault-gone"));
    expectInstalled();
    removeEverything();
  }
}

TEST_F(FaultMatrix, RecordNamingAnotherFolderOfTheProductCleansThatOne) {
  installFirst();
  const std::wstring older = tempFolder() + L"\\quor-older-client";
  CreateDirectoryW(older.c_str(), nullptr);
  for (const wchar_t* name : {L"QuorvellaClient.exe", L"setup.cfg", L"tmp-1"}) {
    writeText(older + L"\\" + name, "the product's");
  }
  recordInstallDir(older);
  SetupOutcome run = runLogged(kSilent);
  EXPECT_EQ(run.exitCode, 100u);
  EXPECT_TRUE(contains(run.log, "Installation directory is " + utf8(older))) << run.log;
  EXPECT_FALSE(exists(older));
  expectInstalled();
}

// ---- a system library that cannot be loaded

// Wine leaves a library out of the installer's processes while this lives
// (an application's own DLL overrides; an empty value disables the DLL).
class LibraryLeftOut {
 public:
  explicit LibraryLeftOut(const wchar_t* library) {
    RegSetKeyValueW(HKEY_CURRENT_USER, (kAppKey + L"\\DllOverrides").c_str(), library, REG_SZ,
                    L"", sizeof(wchar_t));
  }
  ~LibraryLeftOut() { RegDeleteTreeW(HKEY_CURRENT_USER, kAppKey.c_str()); }

 private:
  inline static const std::wstring kAppKey = L"Software\\Wine\\AppDefaults\\quorsetup.exe";
};

// The rich-edit library of the agreement dialog cannot be loaded (at
// start-up, or wherever the run first asks for it): the failure is logged
// and shown once, the run ends with 400 and nothing is installed.
TEST_F(FaultMatrix, RichEditThatCannotBeLoadedEndsWith400) {
  testing::useDisplaylessDriver();
  LibraryLeftOut richEdit(L"riched20");
  SetupRun run(L"");
  ASSERT_TRUE(run.started());
  testing::DriverResult box = onTheBox(u"list");
  ASSERT_EQ(box.exitCode, 0u) << box.output;
  EXPECT_TRUE(contains(box.output, "[126]")) << box.output;
  testing::DriverResult ok = onTheBox(u"press 1 gone", 5000);
  EXPECT_EQ(ok.exitCode, 0u) << ok.output;
  SetupOutcome outcome = run.finish();
  EXPECT_EQ(outcome.exitCode, 400u);
  EXPECT_TRUE(contains(outcome.log, "Caught on toplevel")) << outcome.log;
  EXPECT_TRUE(contains(outcome.log, "[126]")) << outcome.log;
  expectNothingInstalled();
}

// ---- the protected-mode folder, shared with other programs

TEST_F(FaultMatrix, ProtectedModeReinstallTakesOnlyTheProductsNamesFromTheSharedFolder) {
  const std::wstring low = folderOf(CSIDL_LOCAL_APPDATA) + L"Low";
  const std::wstring pm = kSilent + L" -pminstall";
  ASSERT_EQ(runSetup(pm), 100u);
  clientCommandLine(low);  // the client is up, so that it can be ended
  endStartedClient();
  std::vector<std::wstring> foreign;
  for (const wchar_t* name : kRuleNames) foreign.push_back(low + L"\\" + name);
  foreign.push_back(low + L"\\custom.ico");
  for (const std::wstring& file : foreign) writeText(file, "another program's");
  writeText(low + L"\\QuorvellaClient.exe", "the old client");
  SetupOutcome run = runLogged(pm);
  EXPECT_EQ(run.exitCode, 100u);
  for (const std::wstring& file : foreign) {
    EXPECT_EQ(readFile(file), "another program's") << utf8(file);
    DeleteFileW(file.c_str());
  }
  EXPECT_NE(readFile(low + L"\\QuorvellaClient.exe"), "the old client");
  EXPECT_TRUE(contains(run.log, "Kept " + utf8(low) + "\\QuorvellaClient.exe as ")) << run.log;
  EXPECT_TRUE(contains(run.log, "The folder is shared with other programs")) << run.log;
  // The folder itself is neither deleted nor put up for deletion.
  for (const std::string& line : {"Successfully deleted directory " + utf8(low) + "\r",
                                  "Directory " + utf8(low) + " did not exists",
                                  "When trying to delete directory " + utf8(low) + ":"}) {
    EXPECT_FALSE(contains(run.log, line)) << line << "\n" << run.log;
  }
  EXPECT_TRUE(exists(low));
  clientCommandLine(low);
  endStartedClient();
}

// ---- names read from the old installation's files

TEST_F(FaultMatrix, NamesOfOldFilesThatAreNotPlainDeleteNothingElse) {
  installFirst();
  const std::wstring description = inFolder(L"sua-1103234-0-module.xml");
  // Windows drops a trailing dot or blank: these would reach the kept file,
  // the file beside the folder and a file no rule names.
  writeText(description,
            "<module><file name='keep.dll' launcher3only='true'/><file name='keep.dll.'/>"
            "<file name='..\\outside.txt'/><file name='libQuorvellaClient.dll'/></module>");
  writeText(inFolder(L"sua-1103234-0-keep.dll"), "kept");
  writeText(folderAbove() + L"\\outside.txt", "not ours");
  CreateDirectoryW(inFolder(L"QuorProgram-x").c_str(), nullptr);
  writeText(inFolder(L"QuorProgram-x\\content.txt"), "name\r\n..\\notes.txt \r\n");
  writeText(inFolder(L"notes.txt"), "the user's");
  SetupOutcome run = runLogged(kSilent);
  EXPECT_EQ(run.exitCode, 100u);
  expectInstalled();
  EXPECT_EQ(readFile(inFolder(L"sua-1103234-0-keep.dll")), "kept");
  EXPECT_EQ(readFile(folderAbove() + L"\\outside.txt"), "not ours");
  EXPECT_EQ(readFile(inFolder(L"notes.txt")), "the user's");
  for (const std::string& name : {std::string("keep.dll."), std::string("..\\outside.txt")}) {
    EXPECT_TRUE(contains(run.log, "Skips the name \"" + name + "\" in " + utf8(description) +
                                      ": not a plain file name"))
        << name << "\n" << run.log;
  }
  EXPECT_TRUE(contains(run.log, "Skips the name \"..\\notes.txt \""));
  DeleteFileW((folderAbove() + L"\\outside.txt").c_str());
}

// ---- what is not the product's, whatever the registry and the disk say

// A folder of someone else's with files a removal rule would take (one of
// them read-only), made under a real folder of the test prefix.
struct Planted {
  std::wstring folder;
  std::vector<std::wstring> files;

  explicit Planted(std::wstring at) : folder(std::move(at)) {
    CreateDirectoryW(folder.c_str(), nullptr);
    for (const wchar_t* name : kRuleNames) files.push_back(folder + L"\\" + name);
    files.push_back(folder + L"\\QuorvellaClient.exe");
    for (const std::wstring& file : files) writeText(file, "another program's");
    SetFileAttributesW(files.front().c_str(), FILE_ATTRIBUTE_READONLY);
  }
  // Every file is there with its content, and none waits for a reboot.
  void expectUntouched(const std::function<int(const std::wstring&)>& pending) const {
    for (const std::wstring& file : files) {
      EXPECT_EQ(readFile(file), "another program's") << utf8(file);
      EXPECT_EQ(pending(file), 0) << utf8(file);
    }
    EXPECT_EQ(pending(folder), 0) << utf8(folder);
  }
  void remove() const {
    for (const std::wstring& file : files) {
      SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(file.c_str());
    }
  }
};

std::wstring shortForm(const std::wstring& path) {
  wchar_t buffer[MAX_PATH] = {};
  const DWORD length = GetShortPathNameW(path.c_str(), buffer, MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::wstring(buffer, length) : path;
}

// Spellings of folders that are not the product's, which the system resolves
// otherwise than they read: none is cleaned, nothing there is deleted or
// scheduled for the next reboot, and the run cleans its own folder.
TEST_F(FaultMatrix, RecordNamingAFolderInAnotherSpellingCleansOnlyThisRunsFolder) {
  const std::wstring desktop = folderOf(CSIDL_DESKTOPDIRECTORY);
  const std::wstring documents = folderOf(CSIDL_PERSONAL);
  const std::wstring low = folderOf(CSIDL_LOCAL_APPDATA) + L"Low";
  struct Case {
    const char* what;
    std::wstring folder;    // where the planted files are
    std::wstring recorded;  // the record's spelling of it
    const char* reason;
  };
  const Case cases[] = {
      {"the desktop with a final dot", desktop, desktop + L".", "ends with a dot or a blank"},
      {"the desktop with a final blank", desktop, desktop + L" ", "ends with a dot or a blank"},
      {"documents in the short form", documents, shortForm(documents),
       "it is a folder of the shell"},
      {"a drive root through ..", L"C:", L"C:\\..\\", "it is a drive root"},
      {"the shared folder with a final dot", low, low + L".", "ends with a dot or a blank"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    installFirst();
    recordInstallDir(c.recorded);
    const Planted planted(c.folder);
    SetupOutcome run = runLogged(kSilent);
    EXPECT_EQ(run.exitCode, 100u);
    planted.expectUntouched(pendingDeletions);
    planted.remove();
    EXPECT_TRUE(contains(run.log, "The installation record names the folder " + utf8(c.recorded) +
                                      ", which is passed over: "))
        << run.log;
    EXPECT_TRUE(contains(run.log, c.reason)) << run.log;
    expectInstalled();
    removeEverything();
  }
}

// Entries under the product key's Leftovers that name what the product never
// made: a first install forgets them and deletes nothing.
TEST_F(FaultMatrix, PlantedLeftoversAreForgottenAndNothingOfThemDeleted) {
  CreateDirectoryW(L"C:\\quor-fault-victim", nullptr);
  const Planted kept(L"C:\\quor-fault-victim\\Photos.kept");
  writeText(L"C:\\quor-fault-victim\\quo5.tmp", "another program's");
  writeText(kept.folder + L"\\quorvella-kept.txt", "not the product's marker");
  const std::wstring key = leftoversKey();
  for (const std::wstring& entry : {L"d" + kept.folder, std::wstring(L"fC:\\quor-fault-victim\\quo5.tmp")}) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), entry.c_str(), REG_SZ, L"", 2),
              ERROR_SUCCESS);
  }
  SetupOutcome run = runLogged(kSilent);
  EXPECT_EQ(run.exitCode, 100u);
  kept.expectUntouched(pendingDeletions);
  EXPECT_EQ(readFile(L"C:\\quor-fault-victim\\quo5.tmp"), "another program's");
  EXPECT_TRUE(contains(run.log, "Forgets the leftover d" + utf8(kept.folder))) << run.log;
  EXPECT_TRUE(contains(run.log, "Forgets the leftover fC:\\quor-fault-victim\\quo5.tmp")) << run.log;
  EXPECT_FALSE(keyExists(key));
  expectInstalled();
  kept.remove();
  DeleteFileW((kept.folder + L"\\quorvella-kept.txt").c_str());
  RemoveDirectoryW(kept.folder.c_str());
  DeleteFileW(L"C:\\quor-fault-victim\\quo5.tmp");
  RemoveDirectoryW(L"C:\\quor-fault-victim");
}

// A run ended between making its kept folder and its entry reaching the
// disk: the next run knows the folder by its marker and numbered copies.
TEST_F(FaultMatrix, KeptFolderWhoseEntryWasLostIsCleanedByTheNextRun) {
  installFirst();
  const std::wstring lost = installFolder() + L".kept2";
  const std::wstring notOurs = installFolder() + L".kept3";
  for (const std::wstring& folder : {lost, notOurs}) {
    CreateDirectoryW(folder.c_str(), nullptr);
    writeText(folder + L"\\0001-QuorvellaClient.exe", "old client");
  }
  writeText(lost + L"\\quorvella-kept.txt", "any token");
  writeText(notOurs + L"\\letter.doc", "the user's");
  SetupOutcome run = runLogged(kSilent);
  EXPECT_EQ(run.exitCode, 100u);
  EXPECT_FALSE(exists(lost)) << run.log;
  EXPECT_EQ(readFile(notOurs + L"\\letter.doc"), "the user's");
  EXPECT_EQ(readFile(notOurs + L"\\0001-QuorvellaClient.exe"), "old client");
  expectInstalled();
  removeTree(notOurs);
}

// A user's folder named like a file the removal takes, inside the
// installation folder: a reinstall and an uninstall leave it with its content.
TEST_F(FaultMatrix, FoldersNamedLikeTheProductsFilesStay) {
  for (const std::wstring& mode : {kSilent, std::wstring(L"-silent -uninstall")}) {
    SCOPED_TRACE(utf8(mode));
    installFirst();
    for (const wchar_t* name : {L"tmp-photos", L"setup.cfg"}) {
      CreateDirectoryW(inFolder(name).c_str(), nullptr);
      writeText(inFolder(name) + L"\\mine.txt", "the user's");
    }
    SetupOutcome run = runLogged(mode);
    for (const wchar_t* name : {L"tmp-photos", L"setup.cfg"}) {
      EXPECT_EQ(readFile(inFolder(name) + L"\\mine.txt"), "the user's") << utf8(name);
      EXPECT_TRUE(contains(run.log, "Leaves " + utf8(inFolder(name)) +
                                        " alone: it is a folder, not a file"))
          << run.log;
    }
    removeEverything();
  }
}

// A user's file where the product expects a folder of its own (the vendor
// folder in the local application data): never scheduled as a folder.
TEST_F(FaultMatrix, FileWhereTheProductExpectsAFolderIsLeftAlone) {
  const std::wstring vendor = folderOf(CSIDL_LOCAL_APPDATA) + L"\\Quorvella";
  for (const std::wstring& mode : {kSilent, std::wstring(L"-silent -uninstall")}) {
    SCOPED_TRACE(utf8(mode));
    installFirst();
    writeText(vendor, "the user's");
    const int before = pendingDeletions(vendor);
    SetupOutcome run = runLogged(mode);
    EXPECT_EQ(readFile(vendor), "the user's");
    EXPECT_EQ(pendingDeletions(vendor), before) << run.log;
    EXPECT_TRUE(contains(run.log, "Leaves " + utf8(vendor) + " alone: it is a file, not a folder"))
        << run.log;
    DeleteFileW(vendor.c_str());
    removeEverything();
  }
}

// An uninstall that left a held file to the next reboot, then a reinstall:
// the reboot must not delete the new installation's file.
TEST_F(FaultMatrix, ReinstallDropsTheRebootDeletionsOfWhatItWrites) {
  installFirst();
  const std::wstring library = inFolder(kLibrary);
  HANDLE held = CreateFileW(library.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(runSetup(L"-silent -uninstall"), 300u);
  CloseHandle(held);
  ASSERT_GE(pendingDeletions(library), 1);
  SetupOutcome run = runLogged(kSilent);
  EXPECT_EQ(run.exitCode, 100u);
  expectInstalled();
  EXPECT_EQ(pendingDeletions(library), 0) << run.log;
  EXPECT_TRUE(contains(run.log, "Drops the deletion of " + utf8(library))) << run.log;
}

// A file the run could not write over (held, though deleting is shared) is
// not the run's: the rollback gives it back as it was.
TEST_F(FaultMatrix, RollbackKeepsAnOldFileItCouldNotWriteOver) {
  makeInstallFolder();
  const std::wstring name = L"sua-1103234-0-apquorvella.dll";
  writeText(inFolder(name), "older library");
  HANDLE held = CreateFileW(inFolder(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  SetupOutcome run = runLogged(kSilent);
  CloseHandle(held);
  EXPECT_EQ(run.exitCode, 300u);
  EXPECT_EQ(readFile(inFolder(name)), "older library") << run.log;
  expectNoRegistrations();
}

// In the shared low-integrity folder another program's files shaped like a
// module description, and the files it lists, are not the product's.
TEST_F(FaultMatrix, SharedFolderModulesOfOtherProgramsStay) {
  const std::wstring low = folderOf(CSIDL_LOCAL_APPDATA) + L"Low";
  const std::wstring pm = kSilent + L" -pminstall";
  ASSERT_EQ(runSetup(pm), 100u);
  clientCommandLine(low);
  endStartedClient();
  const std::wstring description = low + L"\\other-1-0-module.xml";
  const std::wstring listed = low + L"\\other-1-0-data.bin";
  writeText(description, "<module><file name='data.bin'/></module>");
  writeText(listed, "another program's");
  SetupOutcome run = runLogged(pm);
  EXPECT_EQ(run.exitCode, 100u);
  EXPECT_EQ(readFile(listed), "another program's") << run.log;
  EXPECT_TRUE(exists(description));
  EXPECT_TRUE(contains(run.log, "Leaves the module other-1-0 in ")) << run.log;
  DeleteFileW(listed.c_str());
  DeleteFileW(description.c_str());
  clientCommandLine(low);
  endStartedClient();
}

// ---- damaged resources

int failures() {
  return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
}

void FaultMatrix::expectDamageRefused(int resource, const std::vector<Damage>& damages,
                                      bool overInstallation) const {
  discardDamagedSetup();
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    const int failuresBefore = failures();
    const std::wstring program = setupWithResource(resource, damage.bytes);
    ASSERT_FALSE(program.empty());
    SetupOutcome run = runLogged(kSilent, program);
    EXPECT_EQ(run.exitCode, 400u);
    EXPECT_FALSE(run.showedWindow);
    EXPECT_TRUE(contains(run.log, "Caught on toplevel")) << run.log;
    if (overInstallation) {
      expectInstalled();
      EXPECT_FALSE(contains(run.log, "We will uninstall everything")) << run.log;
    } else {
      expectNothingInstalled();
    }
    // A failed case must not spoil the next ones.
    if (failures() != failuresBefore) {
      removeEverything();
      if (overInstallation) installFirst();
    }
  }
  discardDamagedSetup();
}

TEST_F(FaultMatrix, DamagedSetupTablesEndWith400AndLeaveNothing) {
  const std::string table = embeddedResource(setupPath(), kSetupTableResource);
  ASSERT_FALSE(table.empty());
  expectDamageRefused(kSetupTableResource, tableDamages(unpacked(table)));
  expectDamageRefused(kSetupTableResource, packedDamages(table));
  expectDamageRefused(kSetupTableResource, resealedDamages(table));
}

TEST_F(FaultMatrix, DamagedPayloadArchivesEndWith400AndLeaveNothing) {
  ASSERT_FALSE(payload().empty());
  expectDamageRefused(kPayloadResource, archiveDamages(payload()));
}

TEST_F(FaultMatrix, DamagedPackedPayloadsEndWith400AndLeaveNothing) {
  std::vector<Damage> damages = packedDamages(packedPayload());
  for (std::vector<Damage> more : {resealedDamages(packedPayload()),
                                   contentDamages(packedPayload(), false),
                                   contentDamages(packedPayload(), true)}) {
    for (Damage& damage : more) damages.push_back(std::move(damage));
  }
  expectDamageRefused(kPayloadResource, damages);
}

// The packed payload's header and checksum are checked before anything is
// changed: a damaged download does not even remove the old installation.
TEST_F(FaultMatrix, DamagedPackedPayloadOverAnInstallationLeavesItAsItWas) {
  installFirst();
  std::vector<Damage> damages = contentDamages(packedPayload(), false);
  damages.push_back(packedDamages(packedPayload()).back());  // a flip near the data's end
  expectDamageRefused(kPayloadResource, damages, true);
}

}  // namespace
}  // namespace quor::e2e
