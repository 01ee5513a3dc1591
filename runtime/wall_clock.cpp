#include "runtime/wall_clock.h"

#include "runtime/no_server_log_instance.h"

namespace quor {

std::int64_t currentMillis() { return systemMillis(); }

std::int64_t processStartTime() {
  static const std::int64_t start = currentMillis();
  return start;
}

}  // namespace quor
