// The pure half of the relaunch as the desktop user: when the shell's owner
// must be looked at, and the relaunched copy's command line.
#pragma once

#include <cstdint>
#include <string>

#include "installer/command_line.h"

namespace quor {

inline constexpr std::uint32_t kTokenElevationTypeFull = 2;

// Only an elevated full token may belong to another account than the desktop's.
inline bool mayNeedDesktopUser(bool elevated, std::uint32_t elevationType) {
  return elevated && elevationType == kTokenElevationTypeFull;
}

// Account names only; the domains are not compared.
inline bool sameAccount(const std::u16string& ours, const std::u16string& shells) {
  return ours == shells;
}

// The switches plus "restarted", after the executable, each argument quoted
// and joined by single blanks. Arguments that were not switches are gone
// already (parseArguments drops them).
std::u16string relaunchCommandLine(const std::u16string& executable, ArgumentMap switches);

// A relaunched copy that installed lets the elevated parent pre-approve the control.
inline bool addsPreApproval(std::int32_t exitCode) { return exitCode >= 100 && exitCode <= 199; }

}  // namespace quor
