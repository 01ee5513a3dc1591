// The elevation check and the relaunch under Wine. Wine has one account and
// reports an elevated full token, so the same-account path runs for real;
// the different-account path names the shell owner's account through the
// one seam (setShellAccountNameForTest) and then starts a real copy with
// CreateProcessWithTokenW. A system without that function is simulated by
// the processes layer's seam. The non-elevated token types are decided by
// mayNeedDesktopUser, tested natively: Wine cannot give this process one.
#include "installer/windows/desktop_user_relaunch.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "formats/charsets.h"
#include "runtime/log_levels.h"
#include "runtime/text.h"
#include "support/expect_raises.h"
#include "support/log_capture.h"
#include "win32/displayless_driver.h"
#include "win32/files.h"
#include "win32/handle_value.h"
#include "win32/os_error.h"
#include "win32/portable/registration_scripts.h"
#include "win32/processes.h"
#include "win32/registrations.h"
#include "win32/shell_folders.h"
#include "win32/tokens.h"
#include "win32/wide.h"

namespace quor {
namespace {

using testing::LogCapture;
using testing::LoggedLine;
using testing::utf8;
using win32::wide;


std::u16string ownAccount() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  win32::Account account;
  win32::lookupAccount(std::nullopt, win32::tokenUserSid(win32::handleValue(token)), account);
  CloseHandle(token);
  return account.name;
}

std::string readFile(const std::u16string& path) {
  std::ifstream in(encodeUtf8String(path), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool preApprovalExists(std::u16string_view group) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(preApprovalPath(group)), 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

const LoggedLine kElevatedFull{kLevelInfo, u"installer", u"", u"Elevation is: true and type is 2"};
const LoggedLine kLooksForShell{kLevelInfo, u"installer", u"",
                                u"Impersonation may be needed; we will look for Prgman window"};

// Wine has no desktop shell window without a display: a copy of this
// executable shows one of the shell's class, so that the shell owner found
// is a real process of the one account.
class ShellWindow {
 public:
  ShellWindow() {
    if (FindWindowW(L"Progman", nullptr) != nullptr) return;
    testing::useDisplaylessDriver();
    const std::u16string event = u"QuorShellWindow" + decimal(GetCurrentProcessId());
    HANDLE shown = CreateEventW(nullptr, TRUE, FALSE, wide(event));
    win32::createProcess(win32::moduleFileName(), u"copy -shellwindow:" + event, std::nullopt,
                         std::nullopt, false, &shell_);
    EXPECT_EQ(WaitForSingleObject(shown, 10000), WAIT_OBJECT_0);
    CloseHandle(shown);
  }
  ~ShellWindow() {
    if (shell_.process == 0) return;
    TerminateProcess(win32::asHandle(shell_.process), 0);
    WaitForSingleObject(win32::asHandle(shell_.process), 5000);
    win32::closeHandle(shell_.process);
    win32::closeHandle(shell_.thread);
  }

  static void show(const std::u16string& event) {
    WNDCLASSW shellClass{};
    shellClass.lpfnWndProc = DefWindowProcW;
    shellClass.hInstance = GetModuleHandleW(nullptr);
    shellClass.lpszClassName = L"Progman";
    RegisterClassW(&shellClass);
    CreateWindowW(L"Progman", L"Program Manager", 0, 0, 0, 10, 10, nullptr, nullptr,
                  shellClass.hInstance, nullptr);
    HANDLE shown = OpenEventW(EVENT_MODIFY_STATE, FALSE, wide(event));
    SetEvent(shown);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    ExitProcess(0);
  }

 private:
  win32::CreatedProcess shell_;
};

// Started as the relaunched copy (-restarted on its command line), this
// executable writes its command line into the file of -out and ends with
// the code of -code before any test runs; with -shellwindow it is the shell.
struct RelaunchedCopy {
  RelaunchedCopy() {
    int count = 0;
    LPWSTR* raw = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::u16string> arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(win32::fromWide(raw[i]));
    LocalFree(raw);
    const ArgumentMap switches = parseArguments(arguments);
    if (hasSwitch(switches, u"shellwindow")) ShellWindow::show(switches.at(u"shellwindow"));
    if (!hasSwitch(switches, u"restarted")) return;
    std::ofstream(encodeUtf8String(switches.at(u"out")), std::ios::binary)
        << encodeUtf8String(win32::fromWide(GetCommandLineW()));
    ExitProcess(static_cast<UINT>(std::stoi(encodeUtf8String(switches.at(u"code")))));
  }
} relaunchedCopy;

class RelaunchTest : public ::testing::Test {
 protected:
  ShellWindow shell_;

  void SetUp() override {
    config_.group = u"HEAD";
    config_.silent = true;
    config_.messages = {{u"InstallStandard", u"Install %1 as the desktop user"}};
    win32::removePreApproval(config_.group);
    out_ = win32::tempFolder() + u"quor-relaunch-" + decimal(GetCurrentProcessId()) + u".txt";
  }
  void TearDown() override {
    detail::setShellAccountNameForTest(std::nullopt);
    win32::detail::simulateMissingCreateProcessWithToken(false);
    win32::removePreApproval(config_.group);
    DeleteFileW(wide(out_));
  }

  ArgumentMap switches(int code) {
    return parseArguments({u"stray", u"-code:" + decimal(code), u"-out:" + out_, u"-silent",
                           u"-silent:again"});
  }

  InstallConfig config_;
  std::u16string out_;
};

TEST_F(RelaunchTest, SameAccountAsTheShellInstallsHere) {
  const std::u16string account = ownAccount();
  LogCapture capture;
  EXPECT_FALSE(findDesktopUserToken());
  EXPECT_EQ(capture.lines(),
            (std::vector<LoggedLine>{
                kElevatedFull, kLooksForShell,
                {kLevelInfo, u"installer", u"",
                 u"We and remote process both has owner " + account +
                     u" so impersonation is not necesarray"}}));
  capture.clear();
  EXPECT_EQ(relaunchAsDesktopUser(switches(100), config_), std::nullopt);
  EXPECT_FALSE(win32::exists(FilePath(out_)));
}

TEST_F(RelaunchTest, CopyThatInstalledMakesTheParentPreApprove) {
  detail::setShellAccountNameForTest(u"desktopuser");
  LogCapture capture;
  EXPECT_EQ(relaunchAsDesktopUser(switches(100), config_), 100);
  EXPECT_TRUE(preApprovalExists(config_.group));

  // The copy got every switch once, with its last value, and restarted; not "stray".
  const std::string received = readFile(out_);
  for (const char* part : {" -restarted", " -silent:again", " -code:100"}) {
    EXPECT_NE(received.find(part), std::string::npos) << received;
  }
  EXPECT_EQ(received.find("stray"), std::string::npos) << received;
  EXPECT_EQ(received.find("-silent "), std::string::npos) << received;

  const std::u16string executable = win32::moduleFileName();
  const std::vector<LoggedLine> lines = capture.lines();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[2], (LoggedLine{kLevelInfo, u"installer", u"",
                                  u"We were user " + ownAccount() +
                                      u" and remote was user desktopuser; we will need to impersonate"}));
  EXPECT_TRUE(lines[3].message.starts_with(u"In order to impersonate, we will relaunch ourself as " +
                                           executable + u" with commandline " +
                                           quoteArgument(executable) + u" "));
  EXPECT_EQ(lines[4].message, u"Starts waiting for child process to exit");
  EXPECT_EQ(lines[5].message, u"Child process finsihed with exitcode 100 (0x64)");
}

TEST_F(RelaunchTest, CopyThatInstalledNothingLeavesTheMachineAlone) {
  detail::setShellAccountNameForTest(u"desktopuser");
  LogCapture capture;
  EXPECT_EQ(relaunchAsDesktopUser(switches(200), config_), 200);
  EXPECT_FALSE(preApprovalExists(config_.group));
  EXPECT_EQ(capture.lines().back().message, u"Child process finsihed with exitcode 200 (0xc8)");
}

TEST_F(RelaunchTest, MissingCreateProcessWithTokenRefusesTheInstallation) {
  detail::setShellAccountNameForTest(u"desktopuser");
  win32::detail::simulateMissingCreateProcessWithToken(true);
  LogCapture capture;
  EXPECT_EQ(relaunchAsDesktopUser(switches(100), config_), 501);
  EXPECT_FALSE(win32::exists(FilePath(out_)));
  EXPECT_FALSE(preApprovalExists(config_.group));
  const std::vector<LoggedLine> lines = capture.lines();
  const LoggedLine refused{
      kLevelInfo, u"installer",
      u"When trying to impersonate; we better not allow user to install this way",
      u"quorvella.J2C12: [50] " + win32::systemMessage(ERROR_NOT_SUPPORTED)};
  EXPECT_NE(std::find(lines.begin(), lines.end(), refused), lines.end());
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const LoggedLine& line) {
    return line.message.find(u"Install HEAD as the desktop user") != std::u16string::npos;
  }));
}

}  // namespace
}  // namespace quor
