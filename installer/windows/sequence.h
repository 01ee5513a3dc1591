// The installation sequence: from the parsed command line to the started
// client, with every message, log line and exit code of each way out, inside
// the top-level failure handler.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "installer/exit_codes.h"
#include "installer/install_config.h"

namespace quor {

// What the top-level handler needs when a failure escapes: the configuration
// once loaded (messages are localized from then on) and the silent flag.
struct TopLevelRecord {
  std::optional<InstallConfig> config;
  bool silent = false;
};

// Configures logging from the switches and QUORVELLA_LOG, then runs the
// sequence; a failure that escapes is logged, shown once and gives 400.
ExitCode runInstaller(const std::vector<std::u16string>& arguments, TopLevelRecord& top);

// A failure outside runInstaller's own handler: at start-up, before it, or
// in the log's shutdown after it. Logged under "Caught on toplevel" (the log
// configured from the command line first when the run had not done so) and
// shown as the top-level handler shows it before a configuration exists;
// the log is shut down and the answer is 400.
ExitCode reportFailureOutsideRun(std::exception_ptr failure) noexcept;
// std::terminate until the fault handlers take it over: the same report,
// then the process ends with 400 instead of the C++ runtime's abort.
[[noreturn]] void terminateOutsideRun() noexcept;

}  // namespace quor
