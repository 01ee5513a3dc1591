#include "installer/windows/desktop_user_relaunch.h"

#include "installer/messages.h"
#include "installer/relaunch_decision.h"
#include "runtime/failures.h"
#include "runtime/log.h"
#include "runtime/text.h"
#include "win32/mutexes.h"
#include "win32/portable/file_path.h"
#include "win32/processes.h"
#include "win32/registrations.h"
#include "win32/tokens.h"
#include "win32/window_messages.h"

namespace quor {

namespace {

constexpr std::u16string_view kTag = u"installer";
constexpr std::uint32_t kTokenQuery = 0x0008;
constexpr std::uint32_t kShellTokenAccess = 0x000B;  // ASSIGN_PRIMARY | DUPLICATE | QUERY
constexpr std::uint32_t kTokenAllAccess = 0xF01FF;
constexpr std::uint32_t kSecurityImpersonation = 2;
constexpr std::uint32_t kTokenPrimary = 1;
constexpr std::uint32_t kProcessQueryInformation = 0x0400;
constexpr std::uint32_t kInfinite = 0xFFFFFFFF;
constexpr std::int32_t kRelaunchFailed = 501;

std::optional<std::u16string> shellAccountForTest;

std::u16string accountName(std::int64_t token) {
  win32::Account account;
  win32::lookupAccount(std::nullopt, win32::tokenUserSid(token), account);
  return account.name;
}

win32::ScopedHandle shellOwnerToken(std::int64_t ownToken) {
  log(u"Impersonation may be needed; we will look for Prgman window", kLevelInfo, kTag);
  win32::WindowOwner owner;
  win32::windowProcessAndThread(win32::findWindow(u"Progman", std::nullopt), owner);
  win32::ScopedHandle shell(win32::openProcess(kProcessQueryInformation, false, owner.processId));
  win32::ScopedHandle shellToken(win32::openProcessToken(shell.get(), kShellTokenAccess));
  const std::u16string ours = accountName(ownToken);
  const std::u16string theirs =
      shellAccountForTest ? *shellAccountForTest : accountName(shellToken.get());
  if (sameAccount(ours, theirs)) {
    log(u"We and remote process both has owner " + ours +
            u" so impersonation is not necesarray",
        kLevelInfo, kTag);
    return {};
  }
  log(u"We were user " + ours + u" and remote was user " + theirs +
          u"; we will need to impersonate",
      kLevelInfo, kTag);
  return shellToken;
}

std::int32_t runRelaunchedCopy(std::int64_t shellToken, ArgumentMap switches,
                               const InstallConfig& config) {
  win32::ScopedHandle primary(
      win32::duplicateToken(shellToken, kTokenAllAccess, kSecurityImpersonation, kTokenPrimary));
  // The pre-approval belongs to an installation, not to a removal.
  const bool installs = !hasSwitch(switches, u"uninstall");
  const std::u16string executable = win32::moduleFileName();
  const std::u16string commandLine = relaunchCommandLine(executable, std::move(switches));
  log(u"In order to impersonate, we will relaunch ourself as " + executable +
          u" with commandline " + commandLine,
      kLevelInfo, kTag);
  win32::CreatedProcess created;
  win32::createProcess(executable, commandLine, std::nullopt, FilePath(u".").absoluteText(),
                       false, &created, primary.get());
  win32::ScopedHandle process(created.process);
  win32::ScopedHandle thread(created.thread);
  // Started by the logon service, the copy would open its windows behind the
  // browser that started us.
  win32::allowSetForeground(process.get());
  log(u"Starts waiting for child process to exit", kLevelInfo, kTag);
  win32::waitForObject(process.get(), kInfinite);
  const std::uint32_t code = win32::exitCodeProcess(process.get());
  log(u"Child process finsihed with exitcode " + decimal(static_cast<std::int32_t>(code)) +
          u" (0x" + hex32(code) + u")",
      kLevelInfo, kTag);
  if (installs && addsPreApproval(static_cast<std::int32_t>(code))) {
    win32::addPreApproval(config.group);
  }
  return static_cast<std::int32_t>(code);
}

}  // namespace

win32::ScopedHandle findDesktopUserToken() {
  try {
    win32::ScopedHandle token(win32::openProcessToken(win32::currentProcess(), kTokenQuery));
    const bool elevated = win32::isTokenElevated(token.get());
    const std::uint32_t type = win32::tokenElevationType(token.get());
    log(u"Elevation is: " + std::u16string(elevated ? u"true" : u"false") + u" and type is " +
            decimal(type),
        kLevelInfo, kTag);
    if (!mayNeedDesktopUser(elevated, type)) {
      log(u"...so no impersonation is necesarry", kLevelInfo, kTag);
      return {};
    }
    return shellOwnerToken(token.get());
  } catch (const IoError& failure) {
    logDetail(LogMessage(failure),
              u"When trying determine if we are elevated. We are most likely not on vista so no "
              u"reason to impersonate.",
              kLevelInfo, kTag);
    return {};
  }
}

std::optional<std::int32_t> relaunchAsDesktopUser(ArgumentMap switches,
                                                  const InstallConfig& config) {
  win32::ScopedHandle shellToken = findDesktopUserToken();
  if (!shellToken) return std::nullopt;
  try {
    return runRelaunchedCopy(shellToken.get(), std::move(switches), config);
  } catch (const IoError& failure) {
    logDetail(LogMessage(failure),
              u"When trying to impersonate; we better not allow user to install this way",
              kLevelInfo, kTag);
    showMessage(config, LocalizedMessage(message_key::InstallStandard, {config.group}), kMbOk, 0);
    return kRelaunchFailed;
  }
}

namespace detail {
void setShellAccountNameForTest(std::optional<std::u16string> name) {
  shellAccountForTest = std::move(name);
}
}  // namespace detail

}  // namespace quor
