// The command line as the installer reads it: the switch map, its inverse for
// the relaunch, and the logging switches it selects.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/log_configuration.h"

namespace quor {

// Switch name → value, from the arguments that begin with "-"; a switch
// without ":" maps to the empty value. Keys are case-sensitive.
using ArgumentMap = std::unordered_map<std::u16string, std::u16string>;

ArgumentMap parseArguments(const std::vector<std::u16string>& arguments);
// One argument per entry: "-" + key, or "-" + key + ":" + value when the
// value is not empty. The order is unspecified.
std::vector<std::u16string> formatArguments(const ArgumentMap& switches);

inline bool hasSwitch(const ArgumentMap& switches, const std::u16string& name) {
  return switches.count(name) != 0;
}

// The logfile switch and the QUORVELLA_LOG variable's words decide logging;
// a value of the switch whose last name ends in ".log" or ".txt" (any case)
// is the log file itself (kept, not replaced, by the copy relaunched with
// "restarted"), any other value the log folder (trailing backslashes
// dropped).
LogSwitches chooseLogSwitches(const ArgumentMap& switches,
                              const std::optional<std::u16string>& logVariable);

}  // namespace quor
