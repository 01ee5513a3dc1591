// Waiting out short locks on files: virus scanners and indexers open a new or
// changed file for a moment without sharing it, and deleting, moving or
// writing it then fails with a sharing violation or access denied. Such an
// attempt is repeated after short, growing pauses for about two seconds in
// all before its failure counts.
#pragma once

#include <algorithm>
#include <cstdint>

namespace quor {

inline constexpr std::int64_t kShortLockWaitMillis = 2000;

// ERROR_ACCESS_DENIED and ERROR_SHARING_VIOLATION.
constexpr bool isShortLockError(std::int64_t code) { return code == 5 || code == 32; }

// The pause before retry n (from 0) after `waited` ms of pauses: 10 ms,
// doubling up to 500 ms, the last one cut to what is left; 0 once spent.
constexpr std::int64_t shortLockPause(int retry, std::int64_t waited) {
  const std::int64_t grown = retry < 6 ? std::int64_t{10} << retry : 500;
  return std::clamp<std::int64_t>(kShortLockWaitMillis - waited, 0, std::min<std::int64_t>(grown, 500));
}

// Runs attempt (0 on success, else the system's error code) until it
// succeeds, fails otherwise, or the pauses are spent; its last answer.
template <typename Attempt, typename Sleep>
std::int64_t waitOutShortLocks(Attempt&& attempt, Sleep&& sleep) {
  std::int64_t waited = 0;
  for (int retry = 0;; ++retry) {
    const std::int64_t code = attempt();
    if (!isShortLockError(code)) return code;
    const std::int64_t pause = shortLockPause(retry, waited);
    if (pause == 0) return code;
    sleep(pause);
    waited += pause;
  }
}

}  // namespace quor
