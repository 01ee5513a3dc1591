// The console log destination (`ConsoleSnd`): the console layout, ERROR and
// below to standard error with both streams flushed, the rest to standard
// output unflushed. The platform layer provides the two standard streams.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "runtime/log_destination.h"

namespace quor {

// The process's standard output and standard error; write may raise.
class ConsoleOutput {
 public:
  virtual ~ConsoleOutput() = default;
  virtual void writeOutput(std::u16string_view text) = 0;
  virtual void writeError(std::u16string_view text) = 0;
  virtual void flushOutput() = 0;
  virtual void flushError() = 0;
};

class ConsoleSnd final : public LogDestination {
 public:
  explicit ConsoleSnd(std::unique_ptr<ConsoleOutput> output) : output_(std::move(output)) {}

  void write(const LogEntry& record) override;
  // Flushes both streams; the destination stays usable.
  void close() override;

 private:
  std::recursive_mutex lock_;
  std::unique_ptr<ConsoleOutput> output_;
  std::u16string text_;
};

}  // namespace quor
