// The real quorsetup.exe with the demo payload, driven as a caller would and
// read back through Win32: files, the installation record, the
// add/remove-programs entry, the shortcuts and the started client.
#include <shlobj.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "e2e/support/e2e_installation.h"
#include "e2e/support/fault_damage.h"
#include "e2e/support/fault_run.h"
#include "e2e/support/owned_process.h"
#include "installer/browser_storage.h"
#include "tests/win32/handle_count.h"
#include "tests/win32/ui_driver.h"

namespace quor::e2e {
namespace {

// Runs the real installer as a child process and checks its exit code against the files, registry
// values, shortcuts, log and client process it leaves. Plain tests call runSetup with a command
// line, while parameterised suites keep a table of cases whose test body branches on the expected
// exit code or recorded method. InteractiveSetup instead starts the installer without waiting, so
// that a UI driver can answer its windows before the exit code is read. The tests share one user
// profile, so each fixture that adds its own state, such as a product group or browser storage
// records, clears it around the base SetUp and TearDown. Exit code 100 goes with a finished
// installation; 200, 201, 300, 400 and 500 each go with a different way of stopping.
TEST_F(Install, SilentFreshInstall) {
  ASSERT_EQ(runSetup(L"-silent -eulaaccepted:1004130.en"), 100u);
  std::wstring folder = installFolder();
  EXPECT_TRUE(exists(folder + L"\\QuorvellaClient.exe"));
  EXPECT_TRUE(exists(folder + L"\\sua-1103234-0-module.xml"));
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test: 0 means the file begins with the RTF signature.
  EXPECT_EQ(readFile(folder + L"\\eula.rtf").rfind("{\\rtf", 0), 0u);
  // The global file carries the product group, and the installer under test has none; the group
  // test further down expects the same file to exist.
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

  // The leading space in the searched text makes sure that the switch starts an argument of its
  // own and is not the tail of a longer one.
  EXPECT_NE(clientCommandLine().find(" -inv:installer"), std::string::npos);
}

// One row of the switch table. When method is null the test returns early, so shortcuts and
// clientArguments are not looked at in such a row and hold only fillers.
struct SwitchCase {
  const wchar_t* arguments;
  DWORD exitCode;
  const wchar_t* method;  // nullptr: nothing installed
  bool shortcuts;
  const char* clientArguments;
};

class InstallSwitches : public Install, public ::testing::WithParamInterface<SwitchCase> {};

// The exit code is checked first, without stopping the test, so a wrong code still shows what was
// left on disk and in the registry. Rows that install nothing must leave neither the folder nor an
// EulaId; the others go on to the method, the shortcut and the client's command line.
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
  // With -pminstall the client is looked for under the local application data path with Low glued
  // on, with no separator: a path ending in Local becomes one ending in LocalLow.
  std::wstring clientFolder = pm ? folderOf(CSIDL_LOCAL_APPDATA) + L"Low" : installFolder();
  EXPECT_NE(clientCommandLine(clientFolder).find(c.clientArguments), std::string::npos);
}

// The first three rows show that a silent run needs a usable agreement id: none, an empty one and
// 9.unknown all end with 200. Adding -accepteulaalways lets the same 9.unknown through under
// another method name. The -inv:applet row changes the recorded method only; the client is still
// started with -inv:installer.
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
                   false, "-inv:installer"},
        SwitchCase{L"-silent -eulaaccepted:1004130.en -restarted", 100, L"installercmdline",
                   true, "-inv:installer"}));

// The stray file is not part of the payload, so its absence after the second run can come only
// from the removal step and not from a payload file being overwritten.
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
  // The mutex is created in the test process, and its handle stays open for the whole installer
  // run. The name has to match the installer's marker exactly, or the run would go ahead and
  // install.
  HANDLE marker = CreateMutexW(nullptr, TRUE, L"QuorvellaClientUninstall");
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(runSetup(L"-silent -eulaaccepted:1004130.en"), 500u);
  EXPECT_FALSE(exists(installFolder() + L"\\QuorvellaClient.exe"));
  // Closing the last handle destroys the named mutex. Left open, it would make later installer
  // runs of this test process meet the marker too.
  CloseHandle(marker);
}

// A copy of the installer whose setup table is cut short, as a damaged
// download would be.
std::wstring damagedSetup() {
  std::wstring copy = setupPath().substr(0, setupPath().rfind(L'\\')) + L"\\damaged-setup.exe";
  CopyFileW(setupPath().c_str(), copy.c_str(), FALSE);
  HANDLE update = BeginUpdateResourceW(copy.c_str(), FALSE);
  char cut[20] = {0, 0, 0, 87};  // the start of an unpacked table, cut short
  UpdateResourceW(update, MAKEINTRESOURCEW(10), MAKEINTRESOURCEW(10800),
                  MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), cut, sizeof cut);
  EndUpdateResourceW(update, FALSE);
  return copy;
}

// The table is damaged while the command line is valid, so the 400 comes from the table and not
// from a missing agreement. Both the folder and the record must be absent, which shows that the
// run stops before its first write.
TEST_F(Install, DamagedSetupTableEndsWith400AndWritesNothing) {
  EXPECT_EQ(runSetup(L"-silent -eulaaccepted:1004130.en", damagedSetup()), 400u);
  EXPECT_FALSE(exists(installFolder()));
  EXPECT_FALSE(registryText(kProductKey + L"\\Demo Version", L"EulaId").has_value());
}

TEST_F(Install, FileThatCannotBeWrittenRollsBackWith300) {
  // A payload file held open without sharing can be neither moved aside nor
  // overwritten; a silent run answers Abort and undoes what it wrote.
  CreateDirectoryW((folderOf(CSIDL_APPDATA) + L"\\Quorvella").c_str(), nullptr);
  // CreateDirectoryW makes a single level, so the parent has to be created on the line before this
  // one; otherwise the held file could not be created.
  CreateDirectoryW(installFolder().c_str(), nullptr);
  // A share mode of 0 denies every other open while the handle lives, including opens for deletion
  // or renaming, and that is what blocks the installer.
  HANDLE held = CreateFileW((installFolder() + L"\\sua-1103234-0-module.xml").c_str(),
                            GENERIC_READ, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(runSetup(L"-silent -eulaaccepted:1004130.en"), 300u);
  // The handle has to be closed before the fixture cleans up, as the folder cannot be emptied
  // while the file is held. The checks around it do not end the test, so this line is reached even
  // when the exit code is wrong.
  CloseHandle(held);
  // This file comes before module.xml in the archive order, so its absence shows that a written
  // file was undone. QuorvellaClient.exe comes after module.xml, so its absence shows that the run
  // did not carry on.
  EXPECT_FALSE(exists(installFolder() + L"\\sua-1103234-0-libQuorvellaClient.dll"));
  EXPECT_FALSE(exists(installFolder() + L"\\QuorvellaClient.exe"));
  EXPECT_FALSE(registryText(kProductKey + L"\\Demo Version", L"EulaId").has_value());
  EXPECT_FALSE(exists(menuFolder()));
}

constexpr const wchar_t* kAgreement = L"-eulaaccepted:1004130.en";

// A plain file where the installation needs a folder: the folder itself
// cannot be made (300, nothing was written), or the Start-menu folder
// cannot, so the first shortcut fails and a silent run answers Abort (300,
// rolled back, the add/remove-programs entry with the rest).
struct BlockedFolderCase {
  const char* name;
  std::wstring (*blocked)();
};

// GoogleTest finds this overload through the namespace of its argument and prints the case name in
// failure messages instead of the raw bytes of the struct.
void PrintTo(const BlockedFolderCase& c, std::ostream* os) { *os << c.name; }

class BlockedFolder : public Install, public ::testing::WithParamInterface<BlockedFolderCase> {
 protected:
  // The plain file goes first, so that the base cleanup does not meet a file at a path where it
  // deals with a folder.
  void TearDown() override {
    DeleteFileW(GetParam().blocked().c_str());
    Install::TearDown();
  }
};

TEST_P(BlockedFolder, SilentRunEndsWith300) {
  const BlockedFolderCase& c = GetParam();
  const std::wstring blocked = c.blocked();
  CreateDirectoryW(blocked.substr(0, blocked.rfind(L'\\')).c_str(), nullptr);
  std::ofstream(std::filesystem::path(blocked)) << "not a folder";
  ASSERT_TRUE(exists(blocked));
  EXPECT_EQ(runSetup(std::wstring(L"-silent ") + kAgreement), 300u);
  EXPECT_EQ(readFile(blocked), "not a folder");
  EXPECT_FALSE(exists(installFolder() + L"\\QuorvellaClient.exe"));
  EXPECT_FALSE(exists(installFolder() + L"\\eula.rtf"));
  EXPECT_FALSE(registryText(kProductKey + L"\\Demo Version", L"EulaId").has_value());
  EXPECT_FALSE(keyExists(kEntryKey));
  EXPECT_FALSE(clientRunning());
}

INSTANTIATE_TEST_SUITE_P(
    PlainFile, BlockedFolder,
    ::testing::Values(BlockedFolderCase{"installation_folder", [] { return installFolder(); }},
                      BlockedFolderCase{"start_menu_folder", [] { return menuFolder(); }}),
    [](const ::testing::TestParamInfo<BlockedFolderCase>& info) {
      return std::string(info.param.name);
    });

// The group is joined straight onto the product key, before the separator: INT gives a key ending
// in INT\Demo Version, and the default empty group gives the plain record.
std::wstring recordKey(const std::wstring& group = L"") {
  return kProductKey + group + L"\\Demo Version";
}

// Copies code unit by code unit. Both types are 16 bits wide on Windows, so surrogate pairs come
// through unchanged.
std::wstring wideOf(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

// Creates the missing parent folders first, and throws if that fails. Binary mode keeps line ends
// as given, and empty bytes still create the file, which is enough for records that carry their
// data in the file name.
void writeBytes(const std::wstring& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(std::filesystem::path(path), std::ios::binary) << bytes;
}

// An installer run that the test answers through the UI driver; one left
// waiting on a window when the test fails is ended, so that no later test
// meets its window or its marker.
class InteractiveSetup : public OwnedProcess {
 public:
  explicit InteractiveSetup(const std::wstring& arguments)
      : OwnedProcess(L"\"" + setupPath() + L"\" " + arguments) {}
};

// One answer to a window of the installer, found by its caption, after
// checking a text it shows.
struct Answer {
  const char16_t* caption;
  const char* shows;  // UTF-8, one of the window's control texts contains it
  const char16_t* button;
};

constexpr const char16_t* kBoxCaption = u"Quorvella Streaming Services";
constexpr const char16_t* kAgreementCaption = u"Quorvella End User License Agreement";
constexpr const char* kReinstallText = "Quorvella Streaming Services is already installed. Reinstall?";
constexpr const char* kAgreementText = "Please review and accept the End User License Agreement.";
constexpr const char* kDebugText =
    "Previous version is uninstalled. This is a debug message always in English.";

struct InteractiveCase {
  const char* name;
  bool installedBefore;  // by a silent run with the command-line agreement
  // An empty string makes the installer ask for the agreement in a window; a command-line
  // agreement removes that question.
  const wchar_t* arguments;
  std::vector<Answer> answers;
  DWORD exitCode;
  const wchar_t* method;  // the record's method afterwards; nullptr: no record
};

void PrintTo(const InteractiveCase& c, std::ostream* os) { *os << c.name; }

class InteractiveInstall : public Install, public ::testing::WithParamInterface<InteractiveCase> {};

// A name the removal deletes: present afterwards only when nothing was removed.
std::wstring strayFile() { return installFolder() + L"\\TMP-older.Log"; }

// An existing installation is prepared by a silent run, then the installer is started and its
// windows are answered strictly in table order. Only after the last answer is the exit code
// awaited, since the installer blocks on each window until a button is pressed.
TEST_P(InteractiveInstall, AnswersDecideTheExitCodeAndWhatIsLeft) {
  const InteractiveCase& c = GetParam();
  if (c.installedBefore) {
    ASSERT_EQ(runSetup(std::wstring(L"-silent ") + kAgreement), 100u);
    clientCommandLine();  // the old client runs
    writeBytes(strayFile(), "left by an older version");
  }
  InteractiveSetup setup(c.arguments);
  ASSERT_TRUE(setup.started());
  for (const Answer& answer : c.answers) {
    // For reinstall_no the command is: --timeout 30000 "Quorvella Streaming Services" list press
    // No. Listing comes before pressing, so the output holds the window's texts while it is still
    // open. If the driver fails, the test returns here and the destructor of setup ends the
    // waiting installer.
    quor::testing::DriverResult driven = quor::testing::runDriver(
        u"--timeout 30000 \"" + std::u16string(answer.caption) + u"\" list press " +
        answer.button);
    ASSERT_EQ(driven.exitCode, 0u) << driven.output;
    EXPECT_NE(driven.output.find(answer.shows), std::string::npos) << driven.output;
  }
  EXPECT_EQ(setup.finish(), c.exitCode);

  if (c.method == nullptr) {
    EXPECT_FALSE(exists(installFolder()));
    EXPECT_FALSE(registryText(recordKey(), L"EulaId").has_value());
    EXPECT_FALSE(exists(menuFolder()));
    return;
  }
  // After a declined reinstall the method is still installercmdline from the preparing run. After
  // an accepted one it is installerwindow, which proves that the record was written anew.
  EXPECT_EQ(registryText(recordKey(), L"EulaMethod"), c.method);
  EXPECT_TRUE(exists(installFolder() + L"\\QuorvellaClient.exe"));
  EXPECT_TRUE(exists(menuFolder() + L"\\" + kProduct + L".lnk"));
  // Worked through: reinstall_no has an old installation and code 201, giving true, so the stray
  // file must remain. With reinstall_yes_agreement_accepted the code is 100, giving false, so it
  // must be gone. For promptafteruninstall it is false because no stray file was ever written.
  const bool oldLeftAlone = c.installedBefore && c.exitCode != 100;
  EXPECT_EQ(exists(strayFile()), oldLeftAlone);
  // Refused or declined before the old client was asked to end.
  if (oldLeftAlone) {
    EXPECT_TRUE(clientRunning());
  }
  if (c.exitCode == 100) {
    EXPECT_NE(clientCommandLine().find(" -inv:installer"), std::string::npos);
  }
}

// Both agreement rows after Yes start from an installed product, so the declined one shows that
// the agreement is asked before the removal: the code is 200 and the old client still runs. The
// last row shows the debug box even though there was nothing to remove.
INSTANTIATE_TEST_SUITE_P(
    ThroughTheUiDriver, InteractiveInstall,
    ::testing::Values(
        InteractiveCase{"reinstall_no", true, kAgreement,
                        {{kBoxCaption, kReinstallText, u"No"}}, 201, L"installercmdline"},
        InteractiveCase{"reinstall_cancel", true, kAgreement,
                        {{kBoxCaption, kReinstallText, u"Cancel"}}, 201, L"installercmdline"},
        InteractiveCase{"reinstall_yes_agreement_declined", true, L"",
                        {{kBoxCaption, kReinstallText, u"Yes"},
                         {kAgreementCaption, kAgreementText, u"Decline"}},
                        200, L"installercmdline"},
        InteractiveCase{"reinstall_yes_agreement_accepted", true, L"",
                        {{kBoxCaption, kReinstallText, u"Yes"},
                         {kAgreementCaption, kAgreementText, u"Accept"}},
                        100, L"installerwindow"},
        InteractiveCase{"fresh_agreement_declined", false, L"",
                        {{kAgreementCaption, kAgreementText, u"Decline"}}, 200, nullptr},
        InteractiveCase{"promptafteruninstall", false, L"-eulaaccepted:1004130.en -promptafteruninstall",
                        {{kBoxCaption, kDebugText, u"OK"}}, 100, L"installercmdline"}),
    [](const ::testing::TestParamInfo<InteractiveCase>& info) {
      return std::string(info.param.name);
    });

// What a run of the installer maps, as a debugger sees it: one event per
// library loaded. Lower-case file names.
struct WatchedRun {
  DWORD exitCode = 0xFFFFFFFF;
  std::vector<std::wstring> libraries;
  bool loaded(const std::wstring& name) const {
    return std::find(libraries.begin(), libraries.end(), name) != libraries.end();
  }
};

std::wstring loadedFileName(HANDLE file) {
  wchar_t path[MAX_PATH] = {};
  DWORD length = GetFinalPathNameByHandleW(file, path, MAX_PATH, FILE_NAME_NORMALIZED);
  std::wstring name(path, length < MAX_PATH ? length : 0);
  name = name.substr(name.find_last_of(L'\\') + 1);
  for (wchar_t& c : name) c = static_cast<wchar_t>(towlower(c));
  return name;
}

WatchedRun runSetupWatchingLoads(const std::wstring& arguments) {
  WatchedRun run;
  std::wstring line = L"\"" + setupPath() + L"\" " + arguments;
  std::vector<wchar_t> writable(line.begin(), line.end());
  writable.push_back(0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS,
                      nullptr, nullptr, &startup, &process)) {
    return run;
  }
  bool loaderBreakpoint = true;
  for (DEBUG_EVENT event; WaitForDebugEvent(&event, 120000);) {
    DWORD answer = DBG_CONTINUE;
    switch (event.dwDebugEventCode) {
      case CREATE_PROCESS_DEBUG_EVENT:
        if (event.u.CreateProcessInfo.hFile != nullptr) CloseHandle(event.u.CreateProcessInfo.hFile);
        break;
      case LOAD_DLL_DEBUG_EVENT:
        if (event.u.LoadDll.hFile != nullptr) {
          run.libraries.push_back(loadedFileName(event.u.LoadDll.hFile));
          CloseHandle(event.u.LoadDll.hFile);
        }
        break;
      case EXCEPTION_DEBUG_EVENT:
        // The loader's breakpoint is ours to pass; every other exception is
        // the program's own to handle (C++ throws among them on x86-64).
        if (!(loaderBreakpoint &&
              event.u.Exception.ExceptionRecord.ExceptionCode == EXCEPTION_BREAKPOINT)) {
          answer = DBG_EXCEPTION_NOT_HANDLED;
        }
        loaderBreakpoint = false;
        break;
      case EXIT_PROCESS_DEBUG_EVENT:
        run.exitCode = event.u.ExitProcess.dwExitCode;
        break;
    }
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, answer);
    if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) break;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return run;
}

// A silent run shows nothing and, with no client to stop, waits for nothing
// with a time limit: it maps no rich edit, common controls, multimedia
// timer or process-status library. Stopping a running client does wait,
// and the timer's library comes with that.
TEST_F(Install, SilentRunMapsOnlyTheLibrariesItUses) {
  const WatchedRun fresh = runSetupWatchingLoads(L"-silent " + std::wstring(kAgreement));
  ASSERT_EQ(fresh.exitCode, 100u);
  ASSERT_TRUE(fresh.loaded(L"shell32.dll"));  // the watch sees the loads
  for (const wchar_t* unused : {L"riched20.dll", L"comctl32.dll", L"winmm.dll", L"psapi.dll"}) {
    EXPECT_FALSE(fresh.loaded(unused)) << "a silent fresh run maps " << utf8(unused);
  }
  clientCommandLine();  // the client runs
  const WatchedRun over = runSetupWatchingLoads(L"-silent " + std::wstring(kAgreement));
  ASSERT_EQ(over.exitCode, 100u);
  EXPECT_TRUE(over.loaded(L"winmm.dll"));
  EXPECT_FALSE(over.loaded(L"riched20.dll"));
}

// A copy-data request of kind 3 as any program of the desktop can send one to
// the agreement dialog: the handle value at offset 0, the process at 8.
LRESULT sendHandleRequest(HWND dialog, HWND sender, DWORD processId, HANDLE handle) {
  unsigned char record[24 + 4] = {};
  const auto value = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle));
  std::memcpy(record, &value, 4);
  std::memcpy(record + 8, &processId, 4);
  std::memcpy(record + 24, "url", 4);
  COPYDATASTRUCT data{3, sizeof record, record};
  DWORD_PTR result = 0;
  SendMessageTimeoutW(dialog, WM_COPYDATA, reinterpret_cast<WPARAM>(sender),
                      reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, 10000, &result);
  return static_cast<LRESULT>(result);
}

HWND waitForWindow(const wchar_t* caption) {
  for (int i = 0; i < 600; ++i) {
    if (HWND window = FindWindowW(nullptr, caption)) return window;
    Sleep(50);
  }
  return nullptr;
}

// The sending window proves nothing (any program chooses it): a handle is
// taken out only of a process running the client in the installation
// folder, never out of the installer, and never out of another program,
// whoever claims to send the request.
TEST_F(Install, AgreementDialogTakesAHandleOnlyOutOfTheClient) {
  const std::wstring client = installFolder() + L"\\QuorvellaClient.exe";
  std::filesystem::create_directories(std::filesystem::path(installFolder()));
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring built = std::wstring(self).substr(0, std::wstring(self).rfind(L'\\') + 1) +
                             L"QuorvellaClient.exe";
  ASSERT_TRUE(CopyFileW(built.c_str(), client.c_str(), FALSE));
  std::wstring line = L"\"" + client + L"\" -nowindow";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION running{};
  ASSERT_TRUE(CreateProcessW(client.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, &startup, &running));
  for (int i = 0; i < 100 && !clientRunning(); ++i) Sleep(50);
  ASSERT_TRUE(clientRunning());

  SetupRun setup(L"");
  ASSERT_TRUE(setup.started());
  HWND dialog = waitForWindow(L"Quorvella End User License Agreement");
  ASSERT_NE(dialog, nullptr);
  HWND mine = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                              nullptr, nullptr);
  ASSERT_NE(mine, nullptr);
  // One handle of this program's in each process; every request comes from
  // this program's window.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE inSetup = nullptr, inClient = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), event, setup.process(), &inSetup, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), event, running.hProcess, &inClient, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  sendHandleRequest(dialog, mine, setup.processId(), inSetup);
  EXPECT_TRUE(quor::testing::handleOpenIn(setup.process(), inSetup));
  sendHandleRequest(dialog, mine, GetCurrentProcessId(), event);
  EXPECT_TRUE(quor::testing::handleOpenIn(GetCurrentProcess(), event));
  sendHandleRequest(dialog, mine, running.dwProcessId, inClient);
  EXPECT_FALSE(quor::testing::handleOpenIn(running.hProcess, inClient));
  DestroyWindow(mine);
  CloseHandle(event);

  quor::testing::DriverResult driven = quor::testing::runDriver(
      u"--timeout 30000 \"Quorvella End User License Agreement\" press Decline");
  EXPECT_EQ(driven.exitCode, 0u) << driven.output;
  SetupOutcome outcome = setup.finish();
  EXPECT_EQ(outcome.exitCode, 200u);
  const std::string refused = "Ignores a copy-data request of kind 3 naming process ";
  EXPECT_NE(outcome.log.find(refused + std::to_string(setup.processId()) + ": that is this process"),
            std::string::npos)
      << outcome.log;
  EXPECT_NE(outcome.log.find(refused + std::to_string(GetCurrentProcessId()) + ": it runs " +
                             utf8(self) + ", which is not the product's client"),
            std::string::npos)
      << outcome.log;
  TerminateProcess(running.hProcess, 9);
  WaitForSingleObject(running.hProcess, 5000);
  CloseHandle(running.hThread);
  CloseHandle(running.hProcess);
}

// A copy of the installer whose setup table names a product group: the
// header block's first string, the group, grows from empty to the given text.
std::wstring setupWithGroup(const std::string& group) {
  const std::string packedTable = embeddedResource(setupPath(), kSetupTableResource);
  if (packedTable.empty()) return L"";
  const std::string table = unpacked(packedTable);
  auto number = [&table](std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = at; i < at + 4; ++i) value = value << 8 | static_cast<std::uint8_t>(table[i]);
    return value;
  };
  auto bigEndian = [](std::uint32_t value) {
    return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                       static_cast<char>(value >> 8), static_cast<char>(value)};
  };
  if (table.size() < 8 || number(4) != 0) return L"";  // the shipped table has no group
  const std::string patched = bigEndian(number(0) + static_cast<std::uint32_t>(group.size())) +
                              bigEndian(static_cast<std::uint32_t>(group.size())) + group +
                              table.substr(8);
  const std::string packedPatch = packed(patched);

  std::wstring copy = setupPath().substr(0, setupPath().rfind(L'\\')) + L"\\group-setup.exe";
  if (!CopyFileW(setupPath().c_str(), copy.c_str(), FALSE)) return L"";
  HANDLE update = BeginUpdateResourceW(copy.c_str(), FALSE);
  UpdateResourceW(update, MAKEINTRESOURCEW(10), MAKEINTRESOURCEW(10800),
                  MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), const_cast<char*>(packedPatch.data()),
                  static_cast<DWORD>(packedPatch.size()));
  EndUpdateResourceW(update, FALSE);
  return copy;
}

class GroupInstall : public Install {
 protected:
  // The group's installation is removed before the test as well as after it, so that leftovers of
  // an aborted run cannot satisfy or spoil the checks.
  void SetUp() override {
    Install::SetUp();
    removeInstallation(kGroup);
  }
  void TearDown() override {
    removeInstallation(kGroup);
    Install::TearDown();
  }
  // Has to equal the narrow text given to setupWithGroup, because every expected folder, key and
  // menu name is built from this value.
  const std::wstring kGroup = L"INT";
};

TEST_F(GroupInstall, EveryNameEndsInTheGroupAndTheGlobalFileNamesIt) {
  const std::wstring setup = setupWithGroup("INT");
  ASSERT_FALSE(setup.empty());
  ASSERT_EQ(runSetup(std::wstring(L"-silent ") + kAgreement, setup), 100u);
  const std::wstring folder = installFolder(kGroup);
  const std::wstring name = kProduct + kGroup;
  EXPECT_EQ(folder.substr(folder.size() - name.size()), name);
  // The byte-order mark, "group:", the group and CR LF: 3 + 6 + 3 + 2 bytes.
  const std::string global = readFile(folder + L"\\quorlauncher-global.txt");
  EXPECT_EQ(global, "\xEF\xBB\xBFgroup:INT\r\n");
  EXPECT_EQ(global.size(), 14u);
  EXPECT_TRUE(exists(folder + L"\\QuorvellaClient.exe"));
  EXPECT_FALSE(exists(installFolder()));

  EXPECT_EQ(registryText(recordKey(kGroup), L"InstallDir"), folder);
  EXPECT_EQ(registryText(recordKey(kGroup), L"EulaId"), L"1004130.en");
  EXPECT_FALSE(registryText(recordKey(), L"EulaId").has_value());
  EXPECT_EQ(registryText(kEntryKey + kGroup, L"DisplayName"), name);
  EXPECT_FALSE(registryText(kEntryKey, L"DisplayName").has_value());

  const std::wstring menu = menuFolder(kGroup);
  EXPECT_EQ(readLink(menu + L"\\" + name + L".lnk").path, folder + L"\\QuorvellaClient.exe");
  EXPECT_EQ(readLink(menu + L"\\License.lnk").path, folder + L"\\eula.rtf");
  EXPECT_EQ(readLink(menu + L"\\Uninstall " + name + L".lnk").arguments,
            L"-inv:startmenu -uninstall -launchrunonce:false");
  EXPECT_FALSE(exists(menuFolder()));

  // The client takes its group from the global file: its markers carry it.
  EXPECT_NE(clientCommandLine(folder).find(" -inv:installer"), std::string::npos);
  for (int i = 0; i < 100 && !clientRunning(kGroup); ++i) Sleep(50);
  EXPECT_TRUE(clientRunning(kGroup));
  EXPECT_FALSE(clientRunning());

  // A silent reinstall stops the group's client and cleans the group's folder.
  const std::wstring stray = folder + L"\\TMP-older.Log";
  std::ofstream(std::filesystem::path(stray)) << "left by an older version";
  ASSERT_EQ(runSetup(std::wstring(L"-silent ") + kAgreement, setup), 100u);
  EXPECT_FALSE(exists(stray));
  EXPECT_EQ(readFile(folder + L"\\quorlauncher-global.txt").size(), 14u);

  // The group's installer removes the group's installation and stops its client.
  clientCommandLine(folder);
  ASSERT_EQ(runSetup(L"-silent -uninstall", setup), 100u);
  EXPECT_FALSE(exists(folder));
  EXPECT_FALSE(exists(menu));
  EXPECT_FALSE(keyExists(kProductKey + kGroup));
  EXPECT_FALSE(keyExists(kEntryKey + kGroup));
  EXPECT_FALSE(clientRunning(kGroup));
}

// Records the vendor's agreement page leaves in the browser storage, written
// into the Wine user's folders before a silent run without the switch.
constexpr std::int64_t kHour = 3'600'000;

std::int64_t nowMillis() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  // The high half is widened to 64 bits before the shift, because shifting a 32-bit value by 32 is
  // undefined.
  const std::int64_t ticks =
      static_cast<std::int64_t>(static_cast<std::uint64_t>(now.dwHighDateTime) << 32 |
                                now.dwLowDateTime);
  // A tick is 100 ns counted from 1601, so dividing by 10000 gives milliseconds, and the constant
  // is the distance from 1601 to 1970. For example, 116444736000000000 ticks give 0, the start of
  // Unix time.
  return ticks / 10000 - 11644473600000;
}

std::wstring flashRoot() {
  return folderOf(CSIDL_APPDATA) + L"\\Macromedia\\Flash Player\\#SharedObjects";
}
std::wstring silverlightRoot() {
  return folderOf(CSIDL_LOCAL_APPDATA) + L"\\Microsoft\\Silverlight\\is";
}
// The default page's folder below one random folder.
std::wstring flashPage() {
  return flashRoot() + L"\\K3Q7Z2PA\\" + wideOf(vendorWebHost()) +
         L"\\plugin\\autoinstall\\quoreula.swf";
}
// The record is the file name itself, for example quoreula_1700000000000_1004130.en.sol: the time
// in milliseconds, then the agreement id.
std::wstring flashName(std::int64_t timestamp, const std::wstring& id) {
  return L"quoreula_" + std::to_wstring(timestamp) + L"_" + id + L".sol";
}
// A site folder whose id.dat names the given text, and a record folder beside it.
void silverlightRecord(const std::string& idText, const std::string& record) {
  const std::wstring site = silverlightRoot() + L"\\q1\\sites\\s7";
  writeBytes(site + L"\\id.dat", idText);
  writeBytes(site + L"\\f1\\quoreula.xml", record);
}
// The version attribute carries the agreement id, and the timestamp is in the same milliseconds
// that nowMillis returns.
std::string silverlightXml(const std::string& version, std::int64_t timestamp) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><eula version=\"" + version +
         "\" timestamp=\"" + std::to_string(timestamp) + "\"/>";
}
std::string siteId() { return "http://" + utf8(wideOf(vendorWebHost())); }

struct StorageCase {
  const char* name;
  // Gets the current time when the test runs, so the age of a record is exact however long the
  // earlier tests took.
  void (*write)(std::int64_t now);
  const wchar_t* arguments;
  DWORD exitCode;
  const wchar_t* method;  // nullptr: nothing installed
  const wchar_t* id;
};

void PrintTo(const StorageCase& c, std::ostream* os) { *os << c.name; }

class StorageInstall : public Install, public ::testing::WithParamInterface<StorageCase> {
 protected:
  void SetUp() override {
    Install::SetUp();
    removeStores();
  }
  void TearDown() override {
    removeStores();
    Install::TearDown();
  }
  // Deletes both storage trees whole, not just the records written here, so the tests belong in a
  // user profile whose browser storage may be lost. The error code overload keeps a missing folder
  // from throwing.
  static void removeStores() {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(flashRoot()), ignored);
    std::filesystem::remove_all(std::filesystem::path(silverlightRoot()), ignored);
  }
};

// The record has to be on disk before the installer starts, as the command line usually gives no
// agreement. The recorded method then tells which storage the agreement came from, and the id
// tells which record.
TEST_P(StorageInstall, RecordDecidesTheAgreement) {
  const StorageCase& c = GetParam();
  c.write(nowMillis());
  EXPECT_EQ(runSetup(std::wstring(L"-silent ") + c.arguments), c.exitCode);
  if (c.method == nullptr) {
    EXPECT_FALSE(exists(installFolder()));
    EXPECT_FALSE(registryText(recordKey(), L"EulaId").has_value());
    return;
  }
  EXPECT_EQ(registryText(recordKey(), L"EulaMethod"), c.method);
  EXPECT_EQ(registryText(recordKey(), L"EulaId"), c.id);
  EXPECT_EQ(readFile(installFolder() + L"\\eula.rtf").rfind("{\\rtf", 0), 0u);
  EXPECT_NE(clientCommandLine().find(" -inv:installer"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    WineUserFolders, StorageInstall,
    ::testing::Values(
        StorageCase{"flash_fresh",
                    [](std::int64_t now) {
                      writeBytes(flashPage() + L"\\" + flashName(now - kHour, L"0810240.de"), "");
                    },
                    L"", 100, L"installerflashcookie", L"0810240.de"},
        StorageCase{"flash_expired",
                    [](std::int64_t now) {
                      writeBytes(flashPage() + L"\\" + flashName(now - 48 * kHour, L"1004130.en"), "");
                    },
                    L"", 200, nullptr, nullptr},
        StorageCase{"flash_glued",
                    [](std::int64_t now) {
                      writeBytes(flashPage() + L"\\quoreula_" + std::to_wstring(now - kHour) +
                                     L"#\\_1004130.es.sol",
                                 "");
                    },
                    L"", 100, L"installerflashcookie", L"1004130.es"},
        StorageCase{"flash_malformed",
                    [](std::int64_t) {
                      writeBytes(flashPage() + L"\\quoreula_soon_1004130.en.sol", "");
                      writeBytes(flashPage() + L"\\quoreula_x", "");
                    },
                    L"", 200, nullptr, nullptr},
        StorageCase{"flash_loses_to_the_command_line",
                    [](std::int64_t now) {
                      writeBytes(flashPage() + L"\\" + flashName(now - kHour, L"0810240.de"), "");
                    },
                    kAgreement, 100, L"installercmdline", L"1004130.en"},
        StorageCase{"silverlight_fresh",
                    [](std::int64_t now) {
                      // Both sides are compared in lower case.
                      silverlightRecord("HTTP://WWW.QUORVELLA.EXAMPLE",
                                        silverlightXml("1004130.zht", now - kHour));
                    },
                    L"", 100, L"installersilvercookie", L"1004130.zht"},
        StorageCase{"silverlight_expired",
                    [](std::int64_t now) {
                      silverlightRecord(siteId(), silverlightXml("1004130.en", now - 48 * kHour));
                    },
                    L"", 200, nullptr, nullptr},
        StorageCase{"silverlight_malformed",
                    [](std::int64_t) {
                      silverlightRecord(siteId(), "<eula version=\"1004130.en\" timestamp=\"\"/>");
                    },
                    L"", 200, nullptr, nullptr},
        StorageCase{"silverlight_record_past_64_kib",
                    [](std::int64_t now) {
                      // Fresh and well formed, but no file of the agreement page.
                      std::string xml = silverlightXml("1004130.zht", now - kHour);
                      xml.insert(xml.size() - 2, 64 * 1024 + 1 - xml.size(), ' ');
                      silverlightRecord(siteId(), xml);
                    },
                    L"", 200, nullptr, nullptr},
        StorageCase{"flash_before_silverlight",
                    [](std::int64_t now) {
                      silverlightRecord(siteId(), silverlightXml("1004130.zht", now - kHour));
                      writeBytes(flashPage() + L"\\" + flashName(now - kHour, L"0810240.ko"), "");
                    },
                    L"", 100, L"installerflashcookie", L"0810240.ko"}),
    [](const ::testing::TestParamInfo<StorageCase>& info) { return std::string(info.param.name); });

// One record of a log file: its tag and its message, the prefix taken off
// every line (the time, level and thread of the header are not compared).
struct LogRecord {
  std::string tag;
  std::string message;
};

// Splits at line feeds and drops a carriage return before them, so both line-end styles compare
// equal. A final line end adds no empty line.
std::vector<std::string> textLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string trimmedRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// A record is a header "[tag origin]  #:n | time | Level: .. | Thread: .. |
// Desc: ..", its message lines and a line holding the prefix alone.
std::vector<LogRecord> readLogRecords(const std::string& text) {
  std::vector<LogRecord> records;
  const std::vector<std::string> lines = textLines(text);
  // Every record of the run comes from the main thread: one origin name, the
  // last word inside the brackets.
  std::string origin;
  // Takes the origin from the first header found. In [installer main] the text inside the brackets
  // is installer main, and the word after the last space is main. With no space, the search result
  // plus one wraps to 0 and the whole text is the origin.
  for (const std::string& line : lines) {
    const std::size_t close = line.find("]  #:");
    if (close == std::string::npos) continue;
    const std::string inside = trimmedRight(line.substr(1, close - 1));
    origin = inside.substr(inside.rfind(' ') + 1);
    break;
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t close = lines[i].find("]  #:");
    if (lines[i].empty() || lines[i][0] != '[' || close == std::string::npos) continue;
    // The prefix is everything up to the closing bracket plus two spaces, and it is repeated on
    // each line of the record.
    const std::string prefix = lines[i].substr(0, close + 3);
    std::string inside = trimmedRight(prefix.substr(1, close - 1));
    LogRecord record;
    // The origin is cut off by its length, which leaves the tag and its padding. A record without
    // a tag therefore ends up with an empty string, as some expected records have.
    record.tag = trimmedRight(inside.substr(0, inside.size() - origin.size()));
    // Moves the outer index along: it stops on the line that holds the prefix alone, and the outer
    // loop then steps past it. Without such a line the record runs to the end of the text.
    for (++i; i < lines.size() && lines[i] != prefix; ++i) {
      if (!record.message.empty()) record.message += "\n";
      // Taking a substring from beyond the end throws, so the start is limited to the line's
      // length; a line shorter than the prefix adds an empty text.
      record.message += lines[i].substr(std::min(prefix.size(), lines[i].size()));
    }
    records.push_back(record);
  }
  return records;
}

// The runs of lines that other steps write in detail (each old file and key
// the removal tries) stand between their first and last line.
std::vector<LogRecord> withoutRemovalDetail(const std::vector<LogRecord>& records) {
  std::vector<LogRecord> kept;
  bool inRemoval = false;
  for (const LogRecord& record : records) {
    // The order of these three steps keeps both boundary records: the flag is cleared before the
    // closing record is tested and set after the opening one is stored. From A, opening, x, y,
    // closing, B the result is A, opening, closing, B.
    if (record.message == "We are finished uninstalling old version") inRemoval = false;
    if (!inRemoval) kept.push_back(record);
    if (record.message == "Uninstalls for user") inRemoval = true;
  }
  return kept;
}

class LoggedInstall : public Install {
 protected:
  void SetUp() override {
    Install::SetUp();
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    // The process id keeps test processes that run at the same time apart, and removing the tree
    // first clears what an earlier process with the same id may have left.
    folder_ = std::wstring(temp) + L"quor-e2e-log-" + std::to_wstring(GetCurrentProcessId());
    removeTree(folder_);
    CreateDirectoryW(folder_.c_str(), nullptr);
  }
  void TearDown() override {
    removeTree(folder_);
    Install::TearDown();
  }
  // The one log file the run left in its working folder.
  std::string onlyLogFile() {
    const std::vector<std::wstring> names =
        namesMatching(folder_ + L"\\log_NORMAL_setupwincore_*_a.txt");
    // More than one log is reported but the first is still read. With none the text is empty, so
    // the comparison that follows fails record by record instead of reading a missing file.
    EXPECT_EQ(names.size(), 1u);
    return names.empty() ? "" : readFile(folder_ + L"\\" + names.front());
  }
  std::wstring folder_;
};

TEST_F(LoggedInstall, SilentRunLogsEveryStepInOrder) {
  // The third argument makes the fixture's own folder the working folder, which is where the log
  // file is then looked for.
  ASSERT_EQ(runSetup(L"-silent -logfile -restarted -promptafteruninstall -eulaaccepted:1004130.en",
                     setupPath(), folder_),
            100u);
  const std::vector<LogRecord> all = readLogRecords(onlyLogFile());
  // Before the arguments line: the start-up banner and the platform line.
  std::size_t first = 0;
  // If no arguments line exists, the index reaches the end, the remaining range is empty and every
  // expected record is reported as missing.
  while (first < all.size() && all[first].message.rfind("We are invoked", 0) != 0) {
    EXPECT_TRUE(all[first].tag == "SLogInst" || all[first].tag == "pinit" ||
                all[first].tag == "platwin")
        << all[first].tag << ": " << all[first].message;
    ++first;
  }
  const std::vector<LogRecord> records =
      withoutRemovalDetail(std::vector<LogRecord>(all.begin() + static_cast<std::ptrdiff_t>(first), all.end()));

  const std::string folder = utf8(installFolder());
  const std::string host = utf8(wideOf(vendorWebHost()));
  const std::string debug = "Previous version is uninstalled. This is a debug message always in English.";
  // The order matters as much as the texts: the storage lookups come before the agreement
  // decision, and the removal comes before the first created file. The debug box is logged but not
  // shown because the run is silent.
  std::vector<LogRecord> expected = {
      {"installer",
       "We are invoked with arguments "
       "{-silent,-logfile,-restarted,-promptafteruninstall,-eulaaccepted:1004130.en}"},
      {"", "System has language "},  // the rest depends on the Wine user's language
      {"installer", "We are restarted; we will assume we have correct priviliges"},
      {"flashcook", "No random code dir found."},
      {"silvercook", "Found dir: " + utf8(silverlightRoot()) + " exists:false"},
      {"flashcook", "Trying domainAndPath: " + host + "/plugin/autoinstall/quoreula.swf"},
      {"silvercook", "Trying domain: " + host},
      {"installer",
       "We DID have a preaccepted eula we could use. Preaccepted eulas are "
       "{(1004130.en,installercmdline)} and we preaccepted eula 1004130.en"},
      {"uninst", "We do not prompt for an eula"},
      {"mp", "No old program running; we continue"},
      {"uninst", "We will uninstall everything before reinstalling. Installation directory is " +
                     folder},
      {"uninst", "Uninstalls for user"},
      {"uninst", "We are finished uninstalling old version"},
      {"", "Shows messages box " + debug + " localized " + debug},
      {"", "Does not show messagebox anyway as we are silent - consider user to have selected 0"}};
  // The demo payload's records in archive order, then the extra archive.
  for (const char* name :
       {"sua-1103234-0-libQuorvellaClient.dll", "sua-1103234-0-libQuorvellaClient.sig",
        "sua-1103234-0-apquorvella.dll", "sua-1103234-0-npquorvella.dll",
        "sua-1103234-0-dynfiles.zip", "sua-1103234-0-module.xml",
        "sua-1103234-0-suapack-versions.txt", "sua-1103234-0-marker.txt",
        "sua-1103234-0-confirmed.txt", "QuorvellaClient.exe", "eula.rtf"}) {
    // The names above follow the order of creation, so a payload change that adds, drops or
    // reorders files has to be repeated in that list.
    expected.push_back({"fr", "Created file " + folder + "\\" + name});
  }
  expected.push_back({"installer", "We are finished installing and will invoke the plugin as \"" +
                                       folder + "\\QuorvellaClient.exe\" -inv:installer"});
  expected.push_back({"installer", "Plugin successfully invoked"});

  // Runs to the longer of the two lists, so that missing and surplus records both show up: the
  // shorter side is filled with a record tagged (none), which no real record is expected to have.
  for (std::size_t i = 0; i < std::max(records.size(), expected.size()); ++i) {
    const LogRecord none{"(none)", ""};
    const LogRecord& got = i < records.size() ? records[i] : none;
    const LogRecord& want = i < expected.size() ? expected[i] : none;
    EXPECT_EQ(got.tag, want.tag) << "record " << i << ": " << got.message;
    if (want.message == "System has language ") {
      // Only the start of the message is compared, since the language named after it differs
      // between users.
      EXPECT_EQ(got.message.rfind(want.message, 0), 0u) << got.message;
    } else {
      EXPECT_EQ(got.message, want.message) << "record " << i;
    }
  }
  EXPECT_TRUE(exists(installFolder() + L"\\QuorvellaClient.exe"));
  EXPECT_NE(clientCommandLine().find(" -inv:installer"), std::string::npos);
}

}  // namespace
}  // namespace quor::e2e
