// The process-wide log instance (`NoServerLogInstance`): numbers every call,
// makes a record while active and delivers it to the console destination and,
// when enabled and present, the file destination. It owns both destinations.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "runtime/log_destination.h"
#include "runtime/log_message.h"

namespace quor {

// "NORMAL", "STATISTIC", "SESSIONSTAT", else "UNDEFINED(" + type + ")".
std::u16string logInstanceTypeName(std::uint16_t type);

// Wall-clock milliseconds since 1970-01-01 UTC (see setWallClockSource).
std::int64_t systemMillis();

class NoServerLogInstance {
 public:
  using Clock = std::int64_t (*)();  // milliseconds since 1970-01-01 UTC
  static constexpr std::uint16_t kNormalType = 1;
  static constexpr char16_t kName[] = u"setupwincore";
  static constexpr char16_t kDeliveryLockLabel[] = u"send";

  // Inactive, console enabled, file disabled, no file destination. A null
  // console destination discards what it is given.
  explicit NoServerLogInstance(std::unique_ptr<LogDestination> console = nullptr,
                               Clock clock = &systemMillis);
  NoServerLogInstance(const NoServerLogInstance&) = delete;
  NoServerLogInstance& operator=(const NoServerLogInstance&) = delete;

  std::uint16_t type() const { return kNormalType; }
  std::u16string name() const { return kName; }
  std::int64_t creationTime() const { return creationTime_; }

  // Takes a sequence number even while inactive; a destination's failure
  // propagates to the caller.
  void log(LogMessage message, std::u16string_view description, int level,
           std::u16string_view tag);

  std::int64_t nextSequenceNumber() const;
  bool active() const;
  void setActive(bool active);
  bool consoleEnabled() const { return consoleEnabled_; }
  void setConsoleEnabled(bool enabled) { consoleEnabled_ = enabled; }
  bool fileEnabled() const { return fileEnabled_; }
  void setFileEnabled(bool enabled) { fileEnabled_ = enabled; }

  // Swap a destination under the delivery lock and hand back the old one for
  // the caller to close; never from inside that destination's own write.
  // A null file destination means none.
  std::unique_ptr<LogDestination> replaceConsoleDestination(
      std::unique_ptr<LogDestination> console);
  std::unique_ptr<LogDestination> replaceFileDestination(std::unique_ptr<LogDestination> file);
  bool hasFileDestination() const;
  // Closes the console destination and keeps it in place.
  void closeConsoleDestination();

  // For configuration steps that change several things at once. A destination
  // that logs takes the state lock inside the delivery lock, so whoever holds
  // both takes the delivery lock first.
  std::recursive_mutex& stateLock() { return stateLock_; }
  std::recursive_mutex& deliveryLock() { return deliveryLock_; }

  // Where record times come from (tests fix the time).
  void setClock(Clock clock) { clock_ = clock != nullptr ? clock : &systemMillis; }

 private:
  void deliver(const LogEntry& record);

  std::atomic<Clock> clock_;
  const std::int64_t creationTime_;

  // Taken by configuration steps; a record reads the counter and active_
  // without it, one lock (the delivery lock) per record being the budget.
  mutable std::recursive_mutex stateLock_;
  std::atomic<std::int64_t> nextSequence_{0};
  std::atomic<bool> active_{false};
  std::atomic<bool> consoleEnabled_{true};
  std::atomic<bool> fileEnabled_{false};

  mutable std::recursive_mutex deliveryLock_;  // "send": guards both destinations
  std::unique_ptr<LogDestination> console_;
  std::unique_ptr<LogDestination> file_;
};

// The one instance of the process, made on first use and never destroyed, so
// that logging stays safe during static destruction.
NoServerLogInstance& logInstance();

}  // namespace quor
