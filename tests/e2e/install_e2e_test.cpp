// The real quorsetup.exe with the demo payload, driven as a caller would and
// read back through Win32: files, the installation record, the
// add/remove-programs entry, the shortcuts and the started client.
#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "formats/charsets.h"
#include "win32/portable/file_path.h"
#include "win32/processes.h"
#include "win32/registry_tree.h"

namespace quor {
namespace {

const std::wstring kProduct = L"Quorvella Streaming Services";
const std::wstring kProductKey = L"Software\\Quorvella\\Quorvella Streaming Services";
const std::wstring kEntryKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quorvella Streaming Services";

std::wstring folderOf(int csidl) {
  wchar_t path[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}

std::wstring installFolder() { return folderOf(CSIDL_APPDATA) + L"\\Quorvella\\" + kProduct; }
std::wstring menuFolder() { return folderOf(CSIDL_PROGRAMS) + L"\\" + kProduct; }

std::wstring setupPath() {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path = self;
  return path.substr(0, path.rfind(L'\\')) + L"\\quorsetup.exe";
}

bool exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void removeTree(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring path = folder + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        removeTree(path);
      } else {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(find, &found));
    FindClose(find);
  }
  RemoveDirectoryW(folder.c_str());
}

std::string readFile(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<std::wstring> registryText(const std::wstring& key, const std::wstring& name) {
  wchar_t value[2048] = {};
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, value,
                   &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(value);
}

struct LinkFields {
  std::wstring path, arguments, workingFolder, icon;
  int iconIndex = -1;
};

LinkFields readLink(const std::wstring& file) {
  LinkFields fields;
  CoInitialize(nullptr);
  IShellLinkW* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_IShellLinkW, reinterpret_cast<void**>(&link)))) {
    IPersistFile* persist = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
      if (SUCCEEDED(persist->Load(file.c_str(), STGM_READ))) {
        wchar_t text[MAX_PATH] = {};
        link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH);
        fields.path = text;
        link->GetArguments(text, MAX_PATH);
        fields.arguments = text;
        link->GetWorkingDirectory(text, MAX_PATH);
        fields.workingFolder = text;
        link->GetIconLocation(text, MAX_PATH, &fields.iconIndex);
        fields.icon = text;
      }
      persist->Release();
    }
    link->Release();
  }
  CoUninitialize();
  return fields;
}

bool clientRunning() {
  HANDLE marker = OpenMutexW(SYNCHRONIZE, FALSE, L"QuorvellaClientRunning");
  if (marker == nullptr) return false;
  CloseHandle(marker);
  return true;
}

// Ends every demo client and waits until it is gone, so that no test sees
// another's client or finds its files locked; a client that is still
// starting (its running marker made, its window not yet) is waited for.
// A client left running would also keep the test's output pipe open.
void endDemoClients() {
  for (int i = 0; i < 100 && clientRunning(); ++i) {
    HWND window = FindWindowW(L"QuorvellaClientMainWindow", nullptr);
    if (window == nullptr) {
      Sleep(50);
      continue;
    }
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, processId);
    COPYDATASTRUCT request = {2, 0, nullptr};
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&request),
                        SMTO_ABORTIFHUNG, 2000, &result);
    if (process != nullptr) {
      if (WaitForSingleObject(process, 5000) == WAIT_TIMEOUT) TerminateProcess(process, 9);
      WaitForSingleObject(process, 5000);
      CloseHandle(process);
    }
  }
}

DWORD runSetup(const std::wstring& arguments, const std::wstring& program = setupPath()) {
  std::wstring line = L"\"" + program + L"\" " + arguments;
  STARTUPINFOW startup = {sizeof startup};
  PROCESS_INFORMATION process = {};
  std::vector<wchar_t> writable(line.begin(), line.end());
  writable.push_back(0);
  if (!CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return 0xFFFFFFFF;
  }
  WaitForSingleObject(process.hProcess, 120000);
  DWORD code = 0xFFFFFFFF;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

// The client records its command line beside itself; it may take a moment.
std::string clientCommandLine(const std::wstring& folder = installFolder()) {
  std::wstring file = folder + L"\\quodemo-commandline.tmp";
  for (int i = 0; i < 100 && !exists(file); ++i) Sleep(50);
  return readFile(file);
}

class Install : public ::testing::Test {
 protected:
  void SetUp() override { clean(); }
  void TearDown() override { clean(); }
  static void clean() {
    // A client may still be starting (no window yet) and hold its files.
    for (int i = 0; i < 50; ++i) {
      endDemoClients();
      removeTree(installFolder());
      if (!exists(installFolder())) break;
      Sleep(100);
    }
    removeTree(menuFolder());
    // A protected-mode install writes into the low-integrity folder itself.
    DeleteFileW((folderOf(CSIDL_LOCAL_APPDATA) + L"Low\\quodemo-commandline.tmp").c_str());
    RegDeleteTreeW(HKEY_CURRENT_USER, kProductKey.c_str());
    RegDeleteTreeW(HKEY_CURRENT_USER, kEntryKey.c_str());
  }
};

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
}  // namespace quor
