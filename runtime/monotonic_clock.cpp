#include "runtime/monotonic_clock.h"

#include <atomic>
#include <chrono>

#include "formats/dates.h"
#include "runtime/log.h"
#include "runtime/text.h"

namespace quor {

namespace {

constexpr std::int64_t kHour = 3600000;
constexpr std::int64_t kWrap = std::int64_t{1} << 32;
constexpr std::int64_t kLevelClockBit = 4096;

bool withinUnsigned32(std::int64_t v) { return v >= 0 && v <= kWrap - 1; }
bool withinSigned32(std::int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

std::uint32_t steadyCounter() {
  auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

std::atomic<MillisCounter> millisCounter{&steadyCounter};

}  // namespace

std::int64_t MonotonicClock::advance(std::uint32_t raw, std::optional<JumpReport>* report) {
  std::int64_t now = raw + offset_;
  if (!started_) {
    started_ = true;
    offset_ = 1 - std::int64_t{raw};
    return last_ = 1;
  }
  std::int64_t diff = now - last_;
  if (diff < 0 && diff + kWrap - 1 >= 0 && diff + kWrap - 1 <= 86399998) {
    std::int64_t previousRaw = last_ - offset_;
    if (withinUnsigned32(previousRaw) ||
        (withinSigned32(previousRaw) && withinSigned32(raw))) {
      offset_ += kWrap;
      now += kWrap;
      diff += kWrap;
    }
  }
  if (diff < 0) return last_ = handleBackwardJump(now, diff, raw, report);
  if (diff > kHour) *report = JumpReport{kLevelInfo, raw, diff};
  return last_ = now;
}

std::int64_t MonotonicClock::handleBackwardJump(std::int64_t now, std::int64_t diff,
                                                std::uint32_t raw,
                                                std::optional<JumpReport>* report) {
  if (reportedLast_ != last_) {
    int level = kLevelProblem;
    if (diff == -1 || diff == -2) {
      level = kLevelInfo;
    } else if (last_ > nextErrorReport_) {
      level = kLevelError;
      nextErrorReport_ = last_ + kHour;
    }
    *report = JumpReport{level, raw, diff};
    reportedLast_ = last_;
  }
  if (diff < -1000) {
    offset_ -= diff;
    return last_;
  }
  if (diff < -100) {
    offset_ += 1000;
    return now + 1000;
  }
  return last_;
}

void setMillisCounter(MillisCounter counter) {
  millisCounter = counter != nullptr ? counter : &steadyCounter;
}

std::u16string jumpReportText(const MonotonicClock::JumpReport& report) {
  return u"TimeApi.timeGetTime() (=" + decimal(report.raw) + u") jumped " +
         durationText(report.diff);
}

std::int64_t monotonicMillis() {
  static std::mutex guard;  // "QuorSystem millis"
  static MonotonicClock clock;
  std::optional<MonotonicClock::JumpReport> report;
  std::int64_t result;
  {
    std::lock_guard<std::mutex> lock(guard);
    result = clock.advance(millisCounter.load()(), &report);
  }
  if (report) log(jumpReportText(*report), report->level | kLevelClockBit, u"QuorSys");
  return result;
}

}  // namespace quor
