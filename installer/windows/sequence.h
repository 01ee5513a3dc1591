// The installation sequence: from the parsed command line to the started
// client, with every message, log line and exit code of each way out, inside
// the top-level failure handler.
#pragma once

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

}  // namespace quor
