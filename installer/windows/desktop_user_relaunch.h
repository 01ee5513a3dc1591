// The relaunch as the desktop user: an installer elevated under another
// account than the desktop shell's owner would install for the wrong user,
// so it starts a copy of itself with the shell owner's token, waits for it
// and passes its exit code on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "installer/command_line.h"
#include "installer/install_config.h"
#include "win32/unique_handle.h"

namespace quor {

// The shell owner's token (TOKEN_QUERY, TOKEN_DUPLICATE, TOKEN_ASSIGN_PRIMARY)
// when this process runs elevated under another account; empty otherwise,
// also when anything fails on the way.
win32::ScopedHandle findDesktopUserToken();

// None when no relaunch is needed; otherwise the copy's exit code, or 501
// after showing InstallStandard when the relaunch failed.
std::optional<std::int32_t> relaunchAsDesktopUser(ArgumentMap switches,
                                                  const InstallConfig& config);

namespace detail {
// Test seam: Wine has one account, so a test names the shell owner's
// account instead of looking it up. None restores the lookup.
void setShellAccountNameForTest(std::optional<std::u16string> name);
}  // namespace detail

}  // namespace quor
