// The monotonic millisecond clock that the waiting loops rely on: it starts
// at 1, follows the platform's 32-bit millisecond counter across its wrap,
// and never goes back when that counter jumps backwards.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace quor {

// One clock's state; the process-wide clock is monotonicMillis().
class MonotonicClock {
 public:
  struct JumpReport {
    int level;  // kLevelInfo, kLevelProblem or kLevelError (without bit 4096)
    std::uint32_t raw;
    std::int64_t diff;
  };

  // The clock value for a reading of the platform counter; a jump worth
  // telling is put into *report (logged by the caller, outside any lock).
  std::int64_t advance(std::uint32_t raw, std::optional<JumpReport>* report);

 private:
  std::int64_t handleBackwardJump(std::int64_t now, std::int64_t diff, std::uint32_t raw,
                                  std::optional<JumpReport>* report);

  // Kept apart from the offset: an offset of 0 is a legitimate state later
  // on and must not restart the clock at 1.
  bool started_ = false;
  std::int64_t last_ = 0;
  std::int64_t offset_ = 0;
  std::optional<std::int64_t> reportedLast_;
  std::int64_t nextErrorReport_ = 0;
};

// The platform's millisecond counter since boot; natively a steady clock,
// on Windows the multimedia timer once the platform layer installs it.
using MillisCounter = std::uint32_t (*)();
void setMillisCounter(MillisCounter counter);

// Process-wide monotonic clock; jumps are logged under "QuorSys".
std::int64_t monotonicMillis();

// The log line of a jump, "TimeApi.timeGetTime() (=raw) jumped <duration>".
std::u16string jumpReportText(const MonotonicClock::JumpReport& report);

}  // namespace quor
