// Where the log instance hands its records: the console and the file
// destination. The instance owns its destinations and calls them under its
// delivery lock, so one destination never sees two writes interleave.
#pragma once

#include "runtime/log_entry.h"

namespace quor {

class LogDestination {
 public:
  virtual ~LogDestination() = default;
  // May log itself (the delivery lock is re-entrant). A failure it raises
  // propagates out of the logging call.
  virtual void write(const LogEntry& record) = 0;
  virtual void close() = 0;
};

}  // namespace quor
