// What those who deploy the installer rely on, with the real quorsetup.exe:
// the system's true name in the log, the values the add/remove-programs
// entry shows, and the log folder.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "e2e/support/e2e_installation.h"
#include "tests/win32/ui_driver.h"
#include "win32/portable/uninstall_entry_values.h"

namespace quor::e2e {
namespace {

std::wstring wideOf(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

// A scratch folder to run the installer in, removed afterwards.
class LogFolder {
 public:
  explicit LogFolder(const std::wstring& name) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    path_ = std::wstring(temp) + name + std::to_wstring(GetCurrentProcessId());
    removeTree(path_);
  }
  ~LogFolder() { removeTree(path_); }
  const std::wstring& path() const { return path_; }
  // The log files the run left, oldest name first.
  std::vector<std::wstring> logFiles() const {
    return namesMatching(path_ + L"\\log_NORMAL_setupwincore_*.txt");
  }
  std::string onlyLog() const {
    const std::vector<std::wstring> names = logFiles();
    EXPECT_EQ(names.size(), 1u);
    return names.empty() ? "" : readFile(path_ + L"\\" + names.front());
  }

 private:
  std::wstring path_;
};

// The text after "Os:" in the platform line of a log.
std::string loggedSystemName(const std::string& log) {
  const std::size_t start = log.find("Os:");
  if (start == std::string::npos) return "(no platform line)";
  const std::size_t end = log.find_first_of("\r\n", start);
  return log.substr(start + 3, end - start - 3);
}

// Wine's version setting for one program, as winecfg's per-application page
// writes it; only quorsetup.exe sees it, and it goes when the test ends.
class WineVersionOfSetup {
 public:
  explicit WineVersionOfSetup(const std::wstring& version) {
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                   static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  ~WineVersionOfSetup() { RegDeleteTreeW(HKEY_CURRENT_USER, kKey); }

 private:
  static constexpr const wchar_t* kKey = L"Software\\Wine\\AppDefaults\\quorsetup.exe";
};

bool underWow64() {
  BOOL wow64 = FALSE;
  return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

// The shimmed version call stops at 6.2 for a program whose manifest names no
// later system; the real version goes on. Wine 8 has no setting past Windows
// 10 and none for the servers after 2008 R2, and its win7 and win2008r2
// settings report each other's product type, so those are left to the
// table's own test.
TEST(SystemName, TheLogNamesTheSystemWineShows) {
  struct Case {
    const wchar_t* wineVersion;
    std::string name;
    bool wow64Suffix;
  };
  const Case cases[] = {
      {L"win8", "Windows 8", true},
      {L"win81", "Windows 8.1", true},
      {L"win10", "Windows 10", true},
  };
  for (const Case& c : cases) {
    WineVersionOfSetup version(c.wineVersion);
    LogFolder folder(L"quor-e2e-os-");
    CreateDirectoryW(folder.path().c_str(), nullptr);
    // Without an agreement the run ends at once, after the platform line.
    EXPECT_EQ(runSetup(L"-silent -logfile", setupPath(), folder.path()), 200u);
    std::string expected = c.name + (c.wow64Suffix && underWow64() ? " 64" : "");
    EXPECT_EQ(loggedSystemName(folder.onlyLog()), expected) << utf8(c.wineVersion);
  }
}

std::optional<DWORD> registryNumber(const std::wstring& key, const std::wstring& name) {
  DWORD value = 0;
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_REG_DWORD, nullptr,
                   &value, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return value;
}

// The "ProductVersion" text of a program's version block.
std::wstring productVersionOf(const std::wstring& program) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
  std::vector<BYTE> block(size);
  if (size == 0 || !GetFileVersionInfoW(program.c_str(), 0, size, block.data())) return L"";
  wchar_t* text = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), L"\\StringFileInfo\\040904E4\\ProductVersion",
                      reinterpret_cast<void**>(&text), &length)) {
    return L"";
  }
  return std::wstring(text, length > 0 ? length - 1 : 0);
}

std::wstring localDate() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  wchar_t text[9] = {};
  swprintf(text, 9, L"%04u%02u%02u", now.wYear, now.wMonth, now.wDay);
  return text;
}

DWORD kibibytesInFolder(const std::wstring& folder) {
  ULONGLONG bytes = 0;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return 0;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      bytes += (ULONGLONG{found.nFileSizeHigh} << 32) | found.nFileSizeLow;
    }
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return static_cast<DWORD>((bytes + 1023) / 1024);
}

TEST_F(Install, EntryShowsVersionSizeFolderDateAndVendorAddress) {
  const std::wstring before = localDate();
  ASSERT_EQ(runSetup(L"-silent -eulaaccepted:1004130.en"), 100u);
  const std::wstring after = localDate();
  std::wstring version = productVersionOf(setupPath());
  ASSERT_FALSE(version.empty());
  EXPECT_EQ(registryText(kEntryKey, L"DisplayVersion"), version);
  EXPECT_EQ(registryNumber(kEntryKey, L"EstimatedSize"), kibibytesInFolder(installFolder()));
  EXPECT_GT(registryNumber(kEntryKey, L"EstimatedSize").value_or(0), 1u);
  EXPECT_EQ(registryText(kEntryKey, L"InstallLocation"), installFolder());
  std::optional<std::wstring> date = registryText(kEntryKey, L"InstallDate");
  EXPECT_TRUE(date == before || date == after) << utf8(date.value_or(L"(none)"));
  EXPECT_EQ(registryText(kEntryKey, L"URLInfoAbout"), wideOf(vendorWebAddress()));
  // The first entries' values, unchanged.
  EXPECT_EQ(registryText(kEntryKey, L"DisplayName"), kProduct);
  EXPECT_EQ(registryText(kEntryKey, L"Publisher"), L"Quorvella Labs");
  EXPECT_EQ(registryNumber(kEntryKey, L"NoRepair"), 1u);
}

// A deployment tool's working folder is often System32 or a cache: the log
// goes where the switch says, every missing level made.
TEST_F(Install, LogFolderSwitchWritesTheLogThere) {
  LogFolder work(L"quor-e2e-work-");
  LogFolder logs(L"quor-e2e-logs-");
  CreateDirectoryW(work.path().c_str(), nullptr);
  const std::wstring deeper = logs.path() + L"\\per run\\setup";
  ASSERT_EQ(runSetup(L"-silent -eulaaccepted:1004130.en \"-logfile:" + deeper + L"\\\\\"",
                     setupPath(), work.path()),
            100u);
  EXPECT_TRUE(work.logFiles().empty());
  const std::vector<std::wstring> names = namesMatching(deeper + L"\\log_NORMAL_setupwincore_*.txt");
  ASSERT_EQ(names.size(), 1u);
  const std::string log = readFile(deeper + L"\\" + names.front());
  EXPECT_NE(log.find("Plugin successfully invoked"), std::string::npos);

  // A relative folder is in the working folder.
  ASSERT_EQ(runSetup(L"-silent -eulaaccepted:1004130.en -logfile:logs", setupPath(), work.path()),
            100u);
  EXPECT_EQ(namesMatching(work.path() + L"\\logs\\log_NORMAL_setupwincore_*.txt").size(), 1u);
}

// A deployment tool names the log file itself (winget's ends in ".log"):
// exactly that file, every missing level made, replaced by the next run;
// nothing else is written into the tool's folder.
TEST_F(Install, LogFileSwitchWritesExactlyThatFile) {
  LogFolder work(L"quor-e2e-work-");
  LogFolder logs(L"quor-e2e-logs-");
  CreateDirectoryW(work.path().c_str(), nullptr);
  const std::wstring folder = logs.path() + L"\\per run";
  const std::wstring file = folder + L"\\setup.log";
  const std::wstring arguments = L"-silent -eulaaccepted:1004130.en \"-logfile:" + file + L"\"";
  ASSERT_EQ(runSetup(arguments, setupPath(), work.path()), 100u);
  const std::string first = readFile(file);
  EXPECT_NE(first.find("Plugin successfully invoked"), std::string::npos);
  EXPECT_EQ(namesMatching(folder + L"\\*"), (std::vector<std::wstring>{L".", L"..", L"setup.log"}));
  EXPECT_TRUE(work.logFiles().empty());

  std::ofstream(std::filesystem::path(file), std::ios::app) << "LEFT BY THE FIRST RUN\r\n";
  ASSERT_EQ(runSetup(arguments, setupPath(), work.path()), 100u);
  const std::string second = readFile(file);
  EXPECT_EQ(second.find("LEFT BY THE FIRST RUN"), std::string::npos);
  const std::size_t banner = second.find("This is setupwincore");
  ASSERT_NE(banner, std::string::npos);
  EXPECT_EQ(second.find("This is setupwincore", banner + 1), std::string::npos);  // one run
  EXPECT_NE(second.find("Plugin successfully invoked"), std::string::npos);

  // The copy relaunched as the desktop user adds to the file its starter
  // holds open instead of replacing it.
  ASSERT_EQ(runSetup(arguments + L" -restarted", setupPath(), work.path()), 100u);
  const std::string third = readFile(file);
  EXPECT_EQ(third.rfind(second, 0), 0u);
  EXPECT_NE(third.find("We are restarted", second.size()), std::string::npos);

  // Relative to the working folder, in any case; a name without the ending
  // stays a folder.
  ASSERT_EQ(runSetup(L"-silent -eulaaccepted:1004130.en -logfile:run\\Setup.TXT", setupPath(),
                     work.path()),
            100u);
  EXPECT_NE(readFile(work.path() + L"\\run\\Setup.TXT").find("pinit"), std::string::npos);
  ASSERT_EQ(runSetup(L"-silent -eulaaccepted:1004130.en -logfile:run\\setup.logs", setupPath(),
                     work.path()),
            100u);
  EXPECT_EQ(namesMatching(work.path() + L"\\run\\setup.logs\\log_NORMAL_setupwincore_*.txt").size(),
            1u);

  // A file name that a folder holds cannot be written: the run goes on
  // without its log file (each later try fails at once instead of waiting
  // out a lock, which made the run take minutes).
  ASSERT_TRUE(CreateDirectoryW((work.path() + L"\\taken.log").c_str(), nullptr));
  ASSERT_EQ(runSetup(L"-silent -eulaaccepted:1004130.en -logfile:taken.log", setupPath(),
                     work.path()),
            100u);
}

// The tool runs while the user works: installed, the entry written, 100,
// and no client started; the log says so.
TEST_F(Install, NoClientStartInstallsWithoutStartingTheClient) {
  LogFolder logs(L"quor-e2e-logs-");
  const std::wstring file = logs.path() + L"\\setup.log";
  ASSERT_EQ(runSetup(L"-silent -eulaaccepted:1004130.en -noclientstart \"-logfile:" + file + L"\""),
            100u);
  EXPECT_TRUE(exists(installFolder() + L"\\QuorvellaClient.exe"));
  EXPECT_TRUE(registryText(kEntryKey, L"DisplayVersion").has_value());
  EXPECT_EQ(registryText(kProductKey + L"\\Demo Version", L"EulaId"), L"1004130.en");
  EXPECT_FALSE(clientRunning());
  EXPECT_FALSE(exists(installFolder() + L"\\quodemo-commandline.tmp"));
  const std::string log = readFile(file);
  EXPECT_NE(log.find("We are finished installing and will not invoke the plugin (noclientstart)"),
            std::string::npos);
  EXPECT_EQ(log.find("Plugin successfully invoked"), std::string::npos);
}

// A folder that cannot be made is the log file's own open failure: the run
// goes on without a log.
TEST_F(Install, LogFolderThatCannotBeMadeLeavesNoLog) {
  LogFolder work(L"quor-e2e-work-");
  CreateDirectoryW(work.path().c_str(), nullptr);
  const std::wstring plain = work.path() + L"\\plain";
  CloseHandle(CreateFileW(plain.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
  ASSERT_EQ(runSetup(L"-silent -eulaaccepted:1004130.en -logfile:" + plain + L"\\logs",
                     setupPath(), work.path()),
            100u);
  EXPECT_TRUE(work.logFiles().empty());
  EXPECT_TRUE(exists(installFolder() + L"\\QuorvellaClient.exe"));
}

// Wine's screen density for programs started from now on (the setting
// winecfg's Graphics page writes); the old value comes back at the end.
class ScreenDensity {
 public:
  explicit ScreenDensity(DWORD dpi) {
    DWORD size = sizeof old_;
    hadValue_ = RegGetValueW(HKEY_CURRENT_USER, kKey, L"LogPixels", RRF_RT_REG_DWORD, nullptr,
                             &old_, &size) == ERROR_SUCCESS;
    RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"LogPixels", REG_DWORD, &dpi, sizeof dpi);
  }
  ~ScreenDensity() {
    if (hadValue_) {
      RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"LogPixels", REG_DWORD, &old_, sizeof old_);
    } else {
      RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, L"LogPixels");
    }
  }

 private:
  static constexpr const wchar_t* kKey = L"Control Panel\\Desktop";
  DWORD old_ = 96;
  bool hadValue_ = false;
};

// Every control lies inside the window's client area and on no other one.
void expectLaidOut(const std::string& listing, DWORD dpi) {
  const std::vector<quor::testing::ListedWindow> found = quor::testing::parseListing(listing);
  ASSERT_GE(found.size(), 2u) << listing;
  const quor::testing::ListedWindow& window = found.front();
  std::vector<RECT> placed;
  for (std::size_t i = 1; i < found.size(); ++i) {
    const quor::testing::ListedWindow& c = found[i];
    if (c.line.find("visible=1") == std::string::npos) continue;
    // A box without an icon keeps the icon's empty holder (Wine places it
    // under the text); it shows nothing.
    if (c.className == "Static" && c.text.empty() && c.id == 1088) continue;
    RECT r{c.x, c.y, c.x + c.width, c.y + c.height};
    EXPECT_GT(c.width, 0) << c.line;
    EXPECT_GT(c.height, 0) << c.line;
    EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= window.width && r.bottom <= window.height)
        << dpi << " dpi, outside the client area " << window.width << "x" << window.height
        << ": " << c.line;
    for (const RECT& other : placed) {
      RECT overlap;
      EXPECT_FALSE(IntersectRect(&overlap, &r, &other)) << dpi << " dpi, overlaps: " << c.line;
    }
    placed.push_back(r);
  }
}

int buttonHeight(const std::string& listing) {
  for (const quor::testing::ListedWindow& c : quor::testing::parseListing(listing)) {
    if (c.className == "Button") return c.height;
  }
  return 0;
}

constexpr const char16_t* kAgreementCaption = u"Quorvella End User License Agreement";
constexpr const char16_t* kBoxCaption = u"Quorvella Streaming Services";

// Wine scales a program's windows by the density setting; the dialog and
// the reinstall box must be laid out at each, their buttons growing with it.
TEST_F(Install, DialogAndBoxAreLaidOutAtEveryDensity) {
  ASSERT_EQ(runSetup(L"-silent -eulaaccepted:1004130.en"), 100u);
  int lastButton = 0;
  for (DWORD dpi : {96u, 144u, 192u}) {
    ScreenDensity density(dpi);
    auto setup = std::async(std::launch::async, [] { return runSetup(L""); });
    quor::testing::DriverResult box = quor::testing::runDriver(
        u"--timeout 30000 \"" + std::u16string(kBoxCaption) + u"\" list press Yes");
    ASSERT_EQ(box.exitCode, 0u) << box.output;
    expectLaidOut(box.output, dpi);
    quor::testing::DriverResult dialog = quor::testing::runDriver(
        u"--timeout 30000 \"" + std::u16string(kAgreementCaption) + u"\" list press Decline");
    ASSERT_EQ(dialog.exitCode, 0u) << dialog.output;
    expectLaidOut(dialog.output, dpi);
    EXPECT_GT(buttonHeight(dialog.output), lastButton) << dpi << " dpi";
    lastButton = buttonHeight(dialog.output);
    EXPECT_EQ(setup.get(), 200u);
  }
}

}  // namespace
}  // namespace quor::e2e
