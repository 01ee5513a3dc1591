// The removal of an old installation against Wine's real files: a populated
// folder, a missing one, a library mapped by a running process (this one,
// loading it as the client does), a file held open without sharing, and a
// temporary folder that cannot take files; then shortcuts, the product key
// and the local temporary folder.
#include "installer/windows/old_installation_removal.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <string_view>
#include <set>

#include "formats/charsets.h"
#include "installer/removal_names.h"
#include "installer/windows/windows_install_files.h"
#include "installer/windows/windows_path_facts.h"
#include "runtime/log_levels.h"
#include "runtime/text.h"
#include "support/expect_raises.h"
#include "support/log_capture.h"
#include "win32/files.h"
#include "win32/os_error.h"
#include "win32/processes.h"
#include "win32/shell_folders.h"
#include "win32/wide.h"
#include "win32/test_files.h"

namespace quor {
namespace {

using testing::LogCapture;
using testing::LoggedLine;
using testing::utf8;
using win32::wide;
using Names = std::set<std::u16string>;

// The tests fill a folder of their own with small files, run a removal function or a single
// UninstallJournal call on it, and compare what is left on disk, what the journal deferred and
// what was logged. A deferred entry is one letter, f for a file or d for a folder, followed by the
// absolute path. The journal carries state between calls: once a move to the temporary folder has
// failed, it is not attempted again. This helper replaces existing content, and its share mode of
// 0 makes it fail on a file that is open elsewhere.
void writeText(const FilePath& path, std::string_view text) {
  HANDLE file = CreateFileW(wide(path.text()), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << utf8(path.text());
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

// A set, so comparisons do not depend on the order in which the system lists the folder.
Names namesIn(const FilePath& folder) {
  const std::vector<std::u16string> names = win32::list(folder);
  return Names(names.begin(), names.end());
}

// The removal's own temporary files, as GetTempFileNameW names them ("quo",
// up to four hex digits, ".tmp"): other tests running meanwhile make and
// delete names of their own there, the demo client's
// "quodemo-commandline.tmp" among them.
bool isRemovalTemporaryName(const std::u16string& name) {
  constexpr std::u16string_view prefix = u"quo", suffix = u".tmp";
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
  const std::u16string_view digits =
      std::u16string_view(name).substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  return !digits.empty() && digits.size() <= 4 &&
         std::all_of(digits.begin(), digits.end(), [](char16_t c) {
           return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
         });
}

Names removalTemporaryFiles() {
  Names names;
  for (const std::u16string& name : namesIn(FilePath(win32::tempFolder()))) {
    if (isRemovalTemporaryName(name)) names.insert(name);
  }
  return names;
}

bool registryTextThere(const std::wstring& key, const wchar_t* name) {
  return RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_ANY, nullptr, nullptr,
                      nullptr) == ERROR_SUCCESS;
}

// Level, source, description and message must all be equal; a matching message alone is not
// enough.
bool hasLine(const std::vector<LoggedLine>& lines, const LoggedLine& wanted) {
  return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

// Keeps the order of the log, and returns the matches so that tests can check both their number
// and their endings.
std::vector<std::u16string> messagesStartingWith(const std::vector<LoggedLine>& lines,
                                                 std::u16string_view start) {
  std::vector<std::u16string> found;
  for (const LoggedLine& line : lines) {
    if (line.message.starts_with(start)) found.push_back(line.message);
  }
  return found;
}

// For code 5 this gives "quorvella.J2C12: [5] " and the system's own text, so expectations hold in
// whatever language the system reports errors.
std::u16string osErrorText(std::int64_t code) {
  return u"quorvella.J2C12: [" + decimal(code) + u"] " + win32::systemMessage(code);
}

class RemovalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name in the path keeps tests of one process apart, and the process id does the
    // same for parallel runs.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = FilePath(win32::tempFolder() + u"quor-removal-" + decimal(GetCurrentProcessId()) +
                     u"-" + ascii(test->name()));
    // A crashed run may have left the same path behind if its process id has been reused; the
    // tests compare complete listings and need an empty start.
    quor::testing::removeTree(root_);
    CreateDirectoryW(wide(root_.text()), nullptr);
    folder_ = FilePath(root_, u"Quorvella Streaming Services");
    CreateDirectoryW(wide(folder_.text()), nullptr);
  }
  void TearDown() override {
    // Libraries go first, since a mapped image cannot be deleted and would keep the tree in place.
    for (HMODULE library : libraries_) FreeLibrary(library);
    quor::testing::removeTree(root_);
  }

  // A PE image under the name, mapped into this process as the client maps
  // its library: deleting it is refused, renaming it is not.
  FilePath loadedLibrary(std::u16string_view name) {
    // The test executable serves as the image because it is a valid PE file that is sure to exist.
    FilePath path(folder_, name);
    EXPECT_TRUE(CopyFileW(wide(win32::moduleFileName()), wide(path.text()), FALSE));
    HMODULE library = LoadLibraryW(wide(path.text()));
    EXPECT_NE(library, nullptr) << GetLastError();
    libraries_.push_back(library);
    return path;
  }

  FilePath root_{u"."};
  FilePath folder_{u"."};
  // Freed in TearDown. A test that frees one itself must also take it out of this list.
  std::vector<HMODULE> libraries_;
};

TEST_F(RemovalTest, PopulatedFolderKeepsOnlyWhatNoRuleNames) {
  writeText(FilePath(folder_, u"sua-1103234-0-module.xml"),
            "<module name='sua'><file name='libQuorvellaClient.dll'/>"
            "<file name='keep.dll' launcher3only='true'/><file name='..\\outside.txt'/>"
            "<file name='C:x.txt'/><file name='keep.dll.'/></module>");
  for (const char16_t* name :
       {u"sua-1103234-0-libQuorvellaClient.dll", u"sua-1103234-0-keep.dll",
        u"other-2-0-module.xml", u"other-2-0-data.bin", u"TMP-x", u"Eula.RTF",
        u"HS_ERR_pid1.LOG", u"quo1.tmp", u"eula.txt", u"custom.ico",
        u"QuorvellaClientTEST.exe", u"cache.xml", u"helper.exe", u"victim.txt"}) {
    writeText(FilePath(folder_, name), "x");
  }
  writeText(FilePath(folder_, u"other-2-0-module.xml"), "<module");
  writeText(FilePath(root_, u"outside.txt"), "x");
  const FilePath program(folder_, u"QuorProgram-abc");
  CreateDirectoryW(wide(program.text()), nullptr);
  writeText(FilePath(program, u"content.txt"), "name,size\r\nprog.exe,1\r\n..\\victim.txt,2\r\n");
  writeText(FilePath(program, u"prog.exe"), "x");

  LogCapture capture;
  UninstallJournal journal;
  journal.owner().ownFolder(folder_.text());
  removeInstallFolder(folder_, journal, u"TEST", {u"helper.exe", u"..\\outside.txt"});

  EXPECT_EQ(namesIn(folder_), (Names{u"sua-1103234-0-keep.dll", u"other-2-0-data.bin",
                                      u"eula.txt", u"victim.txt"}));
  EXPECT_EQ(namesIn(root_), (Names{u"Quorvella Streaming Services", u"outside.txt"}));
  EXPECT_EQ(journal.deferred(), std::vector<std::u16string>{u"d" + folder_.absoluteText()});

  const std::vector<LoggedLine> lines = capture.lines();
  const std::u16string description = FilePath(folder_, u"sua-1103234-0-module.xml").text();
  const std::u16string content = FilePath(program, u"content.txt").text();
  for (const auto& [name, source] :
       {std::pair{u"..\\outside.txt", description}, {u"C:x.txt", description},
        {u"keep.dll.", description},  // Windows would drop the dot: the kept file
        {u"..\\victim.txt", content}}) {
    EXPECT_TRUE(hasLine(lines, {kLevelWarning, u"uninst", u"",
                                u"Skips the name \"" + std::u16string(name) + u"\" in " + source +
                                    u": not a plain file name"}))
        << utf8(name);
  }
  EXPECT_TRUE(hasLine(lines, {kLevelInfo, u"uninst", u"", u"Tries to delete program in QuorProgram-abc"}));
  EXPECT_TRUE(hasLine(lines, {kLevelInfo, u"", u"",
                              u"Successfully deleted file " +
                                  FilePath(folder_, u"sua-1103234-0-libQuorvellaClient.dll").text()}));
  const std::vector<std::u16string> parsing =
      messagesStartingWith(lines, u"When parsing module.xml for module other-2-0: ");
  EXPECT_EQ(parsing.size(), 1u);
  EXPECT_EQ(lines.front(), (LoggedLine{kLevelInfo, u"uninst", u"",
                                       u"Tries to uninstall from directory " + folder_.text()}));
}

TEST_F(RemovalTest, MissingFolderLogsEachNameAndDefersNothing) {
  const FilePath missing(root_, u"gone");
  LogCapture capture;
  UninstallJournal journal;
  journal.owner().ownFolder(folder_.text());
  removeInstallFolder(missing, journal, u"", {u"helper.exe", u"..\\x.exe"});

  std::vector<LoggedLine> expected{
      {kLevelInfo, u"uninst", u"", u"Tries to uninstall from directory " + missing.text()},
      {kLevelInfo, u"", u"",
       u"Could not read files in installation directory:" + osErrorText(ERROR_PATH_NOT_FOUND)}};
  std::vector<std::u16string> names = fixedFileNames(u"");
  names.push_back(u"helper.exe");
  for (const std::u16string& name : names) {
    expected.push_back({kLevelInfo, u"uninst", u"",
                        u"File " + FilePath(missing, name).text() +
                            u" did not exists and can thus not be deleted"});
  }
  expected.push_back({kLevelInfo, u"uninst", u"",
                      u"Directory " + missing.text() + u" did not exists and can thus not be deleted"});
  EXPECT_EQ(capture.lines(), expected);
  EXPECT_TRUE(journal.deferred().empty());
}

TEST_F(RemovalTest, LoadedLibraryIsMovedIntoTheTemporaryFolder) {
  const FilePath library = loadedLibrary(u"sua-1103234-0-libQuorvellaClient.dll");
  LogCapture capture;
  UninstallJournal journal;
  journal.owner().ownFolder(folder_.text());
  EXPECT_TRUE(journal.deleteFile(library.text()));

  ASSERT_EQ(journal.deferred().size(), 1u);
  const std::u16string moved = journal.deferred()[0].substr(1);
  const FilePath movedPath(moved);
  EXPECT_EQ(journal.deferred()[0][0], u'f');
  EXPECT_EQ(movedPath.parent(), FilePath(win32::tempFolder()));
  EXPECT_TRUE(lowerCase(movedPath.name()).starts_with(u"quo"));
  EXPECT_TRUE(win32::exists(movedPath));
  EXPECT_FALSE(win32::exists(library));
  // The new installation can write its own copy under the old name.
  writeText(library, "new");
  EXPECT_EQ(win32::length(library), 3);

  const std::vector<LoggedLine> lines = capture.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], (LoggedLine{kLevelInfo, u"uninst", u"",
                                  u"When deleting file " + library.text() + u": " +
                                      osErrorText(ERROR_ACCESS_DENIED)}));
  EXPECT_TRUE(lines[1].message.starts_with(u"Successfully moved " + library.text() +
                                           u" into temporary folder in "));
  EXPECT_TRUE(lines[1].message.ends_with(u"; will try to delete it when we exit"));
  // Freed and deleted here; on a real system the reboot does it.
  FreeLibrary(libraries_.back());
  libraries_.pop_back();
  DeleteFileW(wide(moved));
}

TEST_F(RemovalTest, FileHeldWithoutSharingIsDeferredUnderItsOwnName) {
  const FilePath held(folder_, u"clientinfo.dat");
  writeText(held, "x");
  HANDLE holder = CreateFileW(wide(held.text()), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  const Names tempBefore = removalTemporaryFiles();

  LogCapture capture;
  UninstallJournal journal;
  journal.owner().ownFolder(folder_.text());
  EXPECT_FALSE(journal.deleteFile(held.text()));
  CloseHandle(holder);

  EXPECT_EQ(journal.deferred(), std::vector<std::u16string>{u"f" + held.absoluteText()});
  EXPECT_TRUE(journal.moveToTemporaryFolderFailed());
  const std::vector<LoggedLine> lines = capture.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].message, u"When deleting file " + held.text() + u": " +
                                  osErrorText(ERROR_SHARING_VIOLATION));
  EXPECT_TRUE(lines[1].description.starts_with(u"When trying to move file into temporary folder " +
                                               win32::tempFolder() + u"quo"));
  EXPECT_TRUE(lines[1].description.ends_with(u".tmp; we will not try it again"));
  EXPECT_EQ(lines[1].message, osErrorText(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(lines[2], (LoggedLine{kLevelInfo, u"uninst",
                                  u"When trying to rename file; we will try to delete it when we exit",
                                  osErrorText(ERROR_SHARING_VIOLATION)}));
  // The empty temporary files the system made for the failed moves are gone.
  EXPECT_EQ(namesIn(folder_), Names{u"clientinfo.dat"});
  EXPECT_EQ(removalTemporaryFiles(), tempBefore);
}

// Restores TMP and TEMP, which decide GetTempPathW's answer.
class TemporaryFolderVariables {
 public:
  TemporaryFolderVariables() {
    for (const wchar_t* name : {L"TMP", L"TEMP"}) {
      wchar_t value[MAX_PATH] = {};
      GetEnvironmentVariableW(name, value, MAX_PATH);
      saved_.emplace_back(name, value);
    }
  }
  // Restoring in a destructor also covers a test that leaves early through ASSERT, so later tests
  // get the usual temporary folder back.
  ~TemporaryFolderVariables() {
    for (const auto& [name, value] : saved_) SetEnvironmentVariableW(name, value.c_str());
  }
  // Both are set because GetTempPathW looks at TMP first and at TEMP when TMP is missing.
  void set(const std::u16string& folder) {
    for (const auto& saved : saved_) SetEnvironmentVariableW(saved.first, wide(folder));
  }

 private:
  // The names are string literals, which live as long as the program, so keeping bare pointers is
  // enough.
  std::vector<std::pair<const wchar_t*, std::wstring>> saved_;
};

TEST_F(RemovalTest, TemporaryFolderThatFailsOnceIsNotTriedAgain) {
  const FilePath first = loadedLibrary(u"sua-1103234-0-libQuorvellaClient.dll");
  const FilePath second = loadedLibrary(u"sua-1103234-0-apquorvella.dll");
  TemporaryFolderVariables variables;
  variables.set(FilePath(root_, u"no such folder").text() + u"\\");

  LogCapture capture;
  UninstallJournal journal;
  journal.owner().ownFolder(folder_.text());
  EXPECT_FALSE(journal.deleteFile(first.text()));
  EXPECT_FALSE(journal.deleteFile(second.text()));

  ASSERT_EQ(journal.deferred().size(), 2u);
  for (const std::u16string& entry : journal.deferred()) {
    const FilePath moved(entry.substr(1));
    EXPECT_EQ(moved.parent(), folder_) << utf8(entry);
    EXPECT_TRUE(win32::exists(moved));
  }
  EXPECT_FALSE(win32::exists(first));
  EXPECT_FALSE(win32::exists(second));
  const std::vector<LoggedLine> lines = capture.lines();
  std::vector<std::u16string> tries;
  for (const LoggedLine& line : lines) {
    if (line.description.starts_with(u"When trying to move file into temporary folder")) {
      tries.push_back(line.description);
    }
  }
  EXPECT_EQ(tries, std::vector<std::u16string>{
                       u"When trying to move file into temporary folder null; we will not try it again"});
  EXPECT_EQ(messagesStartingWith(lines, u"Successfully moved ").size(), 2u);
  for (const std::u16string& moved : messagesStartingWith(lines, u"Successfully moved ")) {
    EXPECT_TRUE(moved.ends_with(u" in current directory; will try to delete it when we exit"))
        << utf8(moved);
  }
}

TEST_F(RemovalTest, ScheduledDeletionsReachTheSystem) {
  const FilePath leftover(folder_, u"unknown.bin");
  writeText(leftover, "x");
  UninstallJournal journal;
  journal.owner().ownFolder(folder_.text());
  EXPECT_FALSE(journal.deleteFolder(folder_.text()));
  EXPECT_EQ(journal.deferred(), std::vector<std::u16string>{u"d" + folder_.absoluteText()});
  journal.scheduleDeferred();

  // Pairs of source and target; a deletion has an empty target.
  const std::u16string all = ::quor::testing::pendingFileRenames();
  ASSERT_FALSE(all.empty());
  const std::vector<std::u16string> entries = splitString(all, u'\0', true);
  EXPECT_NE(std::find(entries.begin(), entries.end(), u"\\??\\" + folder_.absoluteText()),
            entries.end());
}

TEST_F(RemovalTest, ShortcutsOfEveryNameSetAndTheProductsKeysGo) {
  const std::u16string group = u"INT";
  const FilePath programs(*win32::folderPath(CSIDL_PROGRAMS, 0, 0));
  const FilePath desktop(*win32::folderPath(CSIDL_DESKTOPDIRECTORY, 0, 0));
  const FilePath local(*win32::folderPath(CSIDL_LOCAL_APPDATA, 0, 0));
  const std::vector<ShortcutNameSet> sets{
      {u"Quorvella%1", u"Licence%1", u"Uninstall Quorvella%1"},
      {u"Quorvella Dienste%1", u"Lizenz", u"Deinstallieren%1"}};
  std::vector<FilePath> made;
  for (const auto& [menuName, links] :
       {std::pair{u"QuorvellaINT", std::vector<std::u16string>{u"QuorvellaINT",
                                                                   u"LicenceINT",
                                                                   u"Uninstall QuorvellaINT"}},
        {u"Quorvella DiensteINT",
         std::vector<std::u16string>{u"Quorvella DiensteINT", u"Lizenz"}}}) {
    const FilePath menu(programs, menuName);
    CreateDirectoryW(wide(menu.text()), nullptr);
    for (const std::u16string& link : links) {
      made.push_back(FilePath(menu, link + u".lnk"));
      writeText(made.back(), "x");
    }
    made.push_back(menu);
  }
  made.push_back(FilePath(desktop, u"QuorvellaINT.lnk"));
  writeText(made.back(), "x");
  const FilePath base(FilePath(local, u"Quorvella"), u"Quorvella Streaming ServicesINT");
  const FilePath temp(base, u"Temp");
  SHCreateDirectoryExW(nullptr, wide(temp.text()), nullptr);
  writeText(FilePath(temp, u"TMP-1"), "x");
  writeText(FilePath(temp, u"keep.txt"), "x");
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER,
                            L"Software\\Quorvella\\Quorvella Streaming ServicesINT\\Demo Version",
                            0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);

  LogCapture capture;
  UninstallJournal journal;
  journal.owner().ownFolder(folder_.text());
  removeShortcutsAndRegistrations(journal, group, sets, UserContext{});

  for (const FilePath& path : made) EXPECT_FALSE(win32::exists(path)) << utf8(path.text());
  EXPECT_EQ(namesIn(temp), Names{u"keep.txt"});
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Quorvella\\Quorvella Streaming ServicesINT",
                          0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
  // Temp is not empty, so it and the folders above it wait for the reboot.
  EXPECT_EQ(journal.deferred().front(), u"d" + temp.absoluteText());
  std::vector<std::u16string> steps;
  for (const LoggedLine& line : capture.lines()) {
    if (line.message.starts_with(u"Uninstalls ") || line.message.starts_with(u"Deletes ")) {
      steps.push_back(line.message);
    }
  }
  EXPECT_EQ(steps, (std::vector<std::u16string>{
                       u"Deletes from startmenu and from desktop", u"Uninstalls activex component.",
                       u"Uninstalls netscape component.", u"Uninstalls protocol.",
                       u"Uninstalls elevation keys.",
                       u"Uninstalls program from registration database."}));
  quor::testing::removeTree(base);
}

TEST_F(RemovalTest, WholeRemovalIsFramedByItsLinesAndNeverRaises) {
  InstallConfig config;
  config.group = u"INT";
  config.extraProgramNames = {u"helper.exe"};
  writeText(FilePath(folder_, u"helper.exe"), "x");
  LogCapture capture;
  for (const std::optional<FolderToClean>& folder :
       {std::optional<FolderToClean>(FolderToClean{folder_}), std::optional<FolderToClean>()}) {
    UninstallJournal journal;
    removeOldInstallation(config, folder, UserContext{}, journal);
    journal.commit({});
  }
  EXPECT_FALSE(win32::exists(folder_));
  const std::vector<LoggedLine> lines = capture.lines();
  EXPECT_EQ(lines.front(), (LoggedLine{kLevelInfo, u"uninst", u"", u"Uninstalls for user"}));
  EXPECT_EQ(lines.back(),
            (LoggedLine{kLevelInfo, u"uninst", u"", u"We are finished uninstalling old version"}));
  EXPECT_EQ(messagesStartingWith(lines, u"Tries to uninstall from directory ").size(), 1u);
}

// ---- keeping for a rollback

const std::wstring kKeptProductKey = L"Software\\Quorvella\\Quorvella Streaming ServicesINT";
const std::wstring kKeptEntryKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quorvella Streaming ServicesINT";

FILETIME writtenAt(const FilePath& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  GetFileAttributesExW(wide(path.text()), GetFileExInfoStandard, &data);
  return data.ftLastWriteTime;
}

bool sameTime(const FILETIME& a, const FILETIME& b) {
  return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

std::optional<DWORD> dwordAt(const std::wstring& key, const wchar_t* name) {
  DWORD value = 0, size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_DWORD, nullptr, &value,
                   &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return value;
}

bool keyThere(const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

class KeptRemovalTest : public RemovalTest {
 protected:
  void SetUp() override {
    RemovalTest::SetUp();
    RegDeleteTreeW(HKEY_CURRENT_USER, kKeptProductKey.c_str());
    for (const char16_t* name : {u"custom.ico", u"cache.xml", u"QuorvellaClientINT.exe"}) {
      writeText(FilePath(folder_, name), "old");
    }
    SetFileAttributesW(wide(FilePath(folder_, u"cache.xml").text()), FILE_ATTRIBUTE_READONLY);
    times_ = writtenAt(FilePath(folder_, u"custom.ico"));
    const DWORD seven = 7;
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, (kKeptProductKey + L"\\Demo Version").c_str(),
                              L"Idle", REG_DWORD, &seven, sizeof seven),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kKeptEntryKey.c_str(), L"NoModify", REG_DWORD,
                              &seven, sizeof seven),
              ERROR_SUCCESS);
    config_.group = u"INT";
  }
  void TearDown() override {
    SetFileAttributesW(wide(FilePath(folder_, u"cache.xml").text()), FILE_ATTRIBUTE_NORMAL);
    RegDeleteTreeW(HKEY_CURRENT_USER, kKeptProductKey.c_str());
    RegDeleteTreeW(HKEY_CURRENT_USER, kKeptEntryKey.c_str());
    RemovalTest::TearDown();
  }

  // The removal keeping into the journal; afterwards what it took is away.
  void removeKeeping(InstallJournal& installed, UninstallJournal& removal) {
    removal.keepInto(installed, keptFolderFor(folder_));
    removeOldInstallation(config_, FolderToClean{folder_}, UserContext{}, removal);
    EXPECT_EQ(namesIn(folder_), Names{});
    EXPECT_EQ(namesIn(kept()).size(), 4u);  // the copies and the marker
    EXPECT_FALSE(dwordAt(kKeptProductKey + L"\\Demo Version", L"Idle"));
    EXPECT_FALSE(keyThere(kKeptEntryKey));
    // Only the kept folder is remembered, in case the run dies here.
    EXPECT_EQ(rememberedCount(), 1u);
  }
  static DWORD rememberedCount() {
    DWORD values = 0;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, (kKeptProductKey + L"\\Leftovers").c_str(), 0, KEY_READ,
                      &key) != ERROR_SUCCESS) {
      return 0;
    }
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                     nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return values;
  }
  FilePath kept() const { return FilePath(root_, u"Quorvella Streaming Services.kept"); }

  InstallConfig config_;
  FILETIME times_{};
};

TEST_F(KeptRemovalTest, RollbackGivesBackFilesWithTheirTimesAndTheKeysAsTheyWere) {
  InstallJournal installed(windowsInstallFiles());
  Leftovers leftovers(kHkeyCurrentUser, u"INT");
  UninstallJournal removal(leftovers);
  removeKeeping(installed, removal);
  // The new installation writes its entry; the rollback must take it away.
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kKeptEntryKey.c_str(), L"DisplayName", REG_SZ,
                            L"new", 8),
            ERROR_SUCCESS);
  installed.rollback();

  EXPECT_EQ(namesIn(folder_), (Names{u"custom.ico", u"cache.xml", u"QuorvellaClientINT.exe"}));
  EXPECT_TRUE(sameTime(writtenAt(FilePath(folder_, u"custom.ico")), times_));
  EXPECT_TRUE(GetFileAttributesW(wide(FilePath(folder_, u"cache.xml").text())) &
              FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(win32::exists(kept()));
  EXPECT_EQ(dwordAt(kKeptProductKey + L"\\Demo Version", L"Idle"), 7u);
  EXPECT_EQ(dwordAt(kKeptEntryKey, L"NoModify"), 7u);
  EXPECT_FALSE(registryTextThere(kKeptEntryKey, L"DisplayName"));
  EXPECT_FALSE(keyThere(kKeptProductKey + L"\\Leftovers"));
}

// The registrations' lines, from the first step to the elevation keys'.
std::vector<LoggedLine> registrationLines(const std::vector<LoggedLine>& lines) {
  auto from = std::find_if(lines.begin(), lines.end(), [](const LoggedLine& line) {
    return line.message == u"Uninstalls activex component.";
  });
  auto to = std::find_if(from, lines.end(), [](const LoggedLine& line) {
    return line.message.starts_with(u"When deleting elevation key: ");
  });
  return to == lines.end() ? std::vector<LoggedLine>{} : std::vector<LoggedLine>(from, to + 1);
}

// Keys the rollback copies found missing are not asked for again: the lines
// are the registry's own, as in a removal that keeps nothing.
TEST_F(KeptRemovalTest, MissingRegistrationsAreLoggedAsWhenNothingIsKept) {
  std::vector<LoggedLine> keeping;
  {
    InstallJournal installed(windowsInstallFiles());
    Leftovers leftovers(kHkeyCurrentUser, u"INT");
    UninstallJournal removal(leftovers);
    LogCapture capture;
    removeKeeping(installed, removal);
    keeping = registrationLines(capture.lines());
    installed.rollback();
  }
  LogCapture capture;
  UninstallJournal removal;
  removeOldInstallation(config_, FolderToClean{folder_}, UserContext{}, removal);
  EXPECT_GT(keeping.size(), 20u);
  EXPECT_EQ(keeping, registrationLines(capture.lines()));
}

TEST_F(KeptRemovalTest, CommitDeletesWhatWasKeptAndForgetsIt) {
  InstallJournal installed(windowsInstallFiles());
  Leftovers leftovers(kHkeyCurrentUser, u"INT");
  UninstallJournal removal(leftovers);
  removeKeeping(installed, removal);
  LogCapture capture;
  removal.commit({});
  // The read-only copy went via the temporary folder, and then for good.
  EXPECT_FALSE(win32::exists(kept()));
  EXPECT_FALSE(win32::exists(folder_));
  EXPECT_EQ(removal.movedAside().size(), 1u);
  for (const std::u16string& copy : removal.movedAside()) EXPECT_FALSE(win32::exists(FilePath(copy)));
  EXPECT_FALSE(keyThere(kKeptProductKey));
  // Two copies and the marker; the read-only copy went through the temporary folder.
  EXPECT_EQ(messagesStartingWith(capture.lines(), u"Successfully deleted file " + kept().text()).size(), 3u);
}

// A copy still in use at the end is remembered, and the next sweep deletes it
// once it is free.
TEST_F(KeptRemovalTest, CopyInUseIsRememberedAndSweptOnceFree) {
  const FilePath library = loadedLibrary(u"sua-1103234-0-libQuorvellaClient.dll");
  InstallJournal installed(windowsInstallFiles());
  Leftovers leftovers(kHkeyCurrentUser, u"INT");
  UninstallJournal removal(leftovers);
  removal.keepInto(installed, keptFolderFor(folder_));
  removal.owner().ownFolder(folder_.text());
  EXPECT_TRUE(removal.deleteFile(library.text()));
  removal.commit({});
  ASSERT_EQ(removal.movedAside().size(), 1u);
  const FilePath copy(removal.movedAside()[0]);
  EXPECT_TRUE(win32::exists(copy));
  EXPECT_EQ(rememberedCount(), 1u);
  leftovers.sweep(removal.owner());  // still in use
  EXPECT_TRUE(win32::exists(copy));
  FreeLibrary(libraries_.back());
  libraries_.pop_back();
  OwnerCheck nextRun(windowsPathFacts());
  leftovers.sweep(nextRun);
  EXPECT_FALSE(win32::exists(copy));
  EXPECT_EQ(rememberedCount(), 0u);
  EXPECT_FALSE(keyThere(kKeptProductKey + L"\\Leftovers"));
}

// The registry is the user's to edit: a remembered entry whose name the
// product never gives its copies, or whose proof does not hold (a file's
// identity, a kept folder's marker), is forgotten, and nothing of it deleted.
TEST_F(KeptRemovalTest, SweepDeletesOnlyWhatIsProvenTheProductsCopy) {
  const FilePath victim(root_, u"victim.txt");
  const FilePath folder(root_, u"victims");
  const FilePath lookalike(root_, u"quo1.tmp");
  const FilePath keptLookalike(root_, u"victims.kept");
  writeText(victim, "x");
  writeText(lookalike, "x");
  for (const FilePath& one : {folder, keptLookalike}) {
    CreateDirectoryW(wide(one.text()), nullptr);
    writeText(FilePath(one, u"0001-inside.txt"), "x");
  }
  writeText(FilePath(keptLookalike, kKeptFolderMarkerName), "not the marker");
  Leftovers leftovers(kHkeyCurrentUser, u"INT");
  leftovers.remember(u"f" + victim.text(), u"");
  leftovers.remember(u"d" + folder.text(), u"");
  leftovers.remember(u"f" + lookalike.text(), u"id:1:2");
  leftovers.remember(u"d" + keptLookalike.text(), u"token");
  EXPECT_EQ(rememberedCount(), 4u);
  LogCapture capture;
  OwnerCheck owner(windowsPathFacts());
  leftovers.sweep(owner);
  for (const FilePath& one : {victim, lookalike, FilePath(folder, u"0001-inside.txt"),
                              FilePath(keptLookalike, u"0001-inside.txt")}) {
    EXPECT_TRUE(win32::exists(one)) << utf8(one.text());
  }
  EXPECT_EQ(rememberedCount(), 0u);
  EXPECT_EQ(messagesStartingWith(capture.lines(), u"Forgets the leftover ").size(), 4u);
}

// A run that ended before its kept folder's entry reached the disk: the next
// run recognises the folder by its marker and numbered copies and deletes it;
// a folder of that name without them stays.
TEST_F(KeptRemovalTest, KeptFolderWhoseEntryWasLostIsDeletedByTheNextRun) {
  const FilePath lost(root_, u"Quorvella Streaming Services.kept2");
  const FilePath other(root_, u"Quorvella Streaming Services.kept3");
  for (const FilePath& one : {lost, other}) {
    CreateDirectoryW(wide(one.text()), nullptr);
    writeText(FilePath(one, u"0001-client.exe"), "x");
  }
  writeText(FilePath(lost, kKeptFolderMarkerName), "whatever token");
  writeText(FilePath(other, u"notes.txt"), "the user's");
  Leftovers leftovers(kHkeyCurrentUser, u"INT");
  UninstallJournal removal(leftovers);
  removal.sweepLeftovers(folder_);
  EXPECT_FALSE(win32::exists(lost));
  EXPECT_TRUE(win32::exists(FilePath(other, u"notes.txt")));
  EXPECT_TRUE(win32::exists(FilePath(other, u"0001-client.exe")));
}

}  // namespace
}  // namespace quor
