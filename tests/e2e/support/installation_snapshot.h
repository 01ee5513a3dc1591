// Everything an installation leaves for the Wine user, taken at one moment:
// the files below the installation folder, the Start-menu shortcuts, the
// record key, the add/remove-programs entry and the Run value. Two snapshots
// compare in one assertion whose message names each difference.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace quor::e2e {

// Item ("file eula.rtf", "value HKCU\...\EulaId", ...) → what it holds.
using InstallationSnapshot = std::map<std::string, std::string>;

InstallationSnapshot takeSnapshot();

// Success when both hold the same items with the same contents; otherwise
// one line per missing, unexpected or changed item.
::testing::AssertionResult sameInstallation(const InstallationSnapshot& clean,
                                            const InstallationSnapshot& actual);

}  // namespace quor::e2e
