#include "win32/portable/short_lock_wait.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace quor {
namespace {

struct Case {
  const char* what;
  std::vector<std::int64_t> answers;  // what each attempt gives; the last repeats
  std::int64_t result;
  std::size_t attempts;
};

TEST(ShortLockWait, OnlySharingViolationsAndAccessDeniedAreWaitedOut) {
  const Case cases[] = {
      {"success at once", {0}, 0, 1},
      {"file not found is final", {2}, 2, 1},
      {"disk full is final", {112}, 112, 1},
      {"freed after two pauses", {32, 5, 0}, 0, 3},
      {"a lock that turns into another failure", {32, 3}, 3, 2},
      {"held for good", {32}, 32, 10},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    std::size_t attempts = 0;
    std::vector<std::int64_t> pauses;
    std::int64_t result = waitOutShortLocks(
        [&] {
          std::size_t at = std::min(attempts++, test.answers.size() - 1);
          return test.answers[at];
        },
        [&](std::int64_t pause) { pauses.push_back(pause); });
    EXPECT_EQ(result, test.result);
    EXPECT_EQ(attempts, test.attempts);
    EXPECT_EQ(pauses.size(), attempts - 1);
  }
}

TEST(ShortLockWait, PausesGrowToHalfASecondAndSpendTwoSeconds) {
  std::vector<std::int64_t> pauses;
  waitOutShortLocks([] { return std::int64_t{32}; },
                    [&](std::int64_t pause) { pauses.push_back(pause); });
  EXPECT_EQ(pauses, (std::vector<std::int64_t>{10, 20, 40, 80, 160, 320, 500, 500, 370}));
  EXPECT_EQ(std::accumulate(pauses.begin(), pauses.end(), std::int64_t{0}), kShortLockWaitMillis);
}

}  // namespace
}  // namespace quor
