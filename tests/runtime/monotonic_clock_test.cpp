/*
 * Feeds a 32-bit millisecond counter into MonotonicClock and checks the 64-bit value and the jump
 * report after each reading. Every test is a table of steps played in order on one clock, so a
 * step's result depends on the readings before it.
 */
#include "runtime/monotonic_clock.h"

#include <gtest/gtest.h>

#include "runtime/log.h"

namespace quor {
namespace {

struct Step {
  std::uint32_t raw;
  std::int64_t expected;
  int reportLevel;  // 0: no report
};

void runSteps(const std::vector<Step>& steps) {
  MonotonicClock clock;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // Fresh for each step, so a report from an earlier jump cannot be mistaken for a new one.
    std::optional<MonotonicClock::JumpReport> report;
    EXPECT_EQ(clock.advance(steps[i].raw, &report), steps[i].expected) << "step " << i;
    EXPECT_EQ(report ? report->level : 0, steps[i].reportLevel) << "step " << i;
  }
}

TEST(MonotonicClock, StartsAtOneAndFollowsTheCounter) {
  runSteps({{70000, 1, 0}, {70500, 501, 0}, {70500, 501, 0}});
}

TEST(MonotonicClock, ContinuesAcrossTheWrapOfTheCounter) {
  // The step across the wrap is 0x100 + 0x100 = 512 ms, hence 1 + 512 = 513.
  runSteps({{0xFFFFFF00u, 1, 0}, {0x100u, 513, 0}, {0x200u, 769, 0}});
}

TEST(MonotonicClock, ReportsForwardLeapsOfMoreThanAnHour) {
  runSteps({{1000, 1, 0}, {1000 + 3600001, 3600002, kLevelInfo}});
}

TEST(MonotonicClock, SmallBackwardStepHoldsTheValueAndIsReportedOnce) {
  // The offset stays as it was: 20010 gives 20010 - 10000 + 1 = 10011, once the counter has passed
  // its old peak.
  runSteps({{10000, 1, 0},
            {20000, 10001, 0},
            {19950, 10001, kLevelError},
            {19990, 10001, 0},
            {20010, 10011, 0}});
}

TEST(MonotonicClock, MediumBackwardStepMovesOnBySecond) {
  // 19500 would map to 9501, behind the 10001 already returned; adding 1000 gives 10501, and the
  // later reading keeps that shift.
  runSteps({{10000, 1, 0}, {20000, 10001, 0}, {19500, 10501, kLevelError},
            {19600, 10601, 0}});
}

TEST(MonotonicClock, LargeBackwardStepContinuesFromThePreviousValue) {
  runSteps({{10000, 1, 0}, {20000, 10001, 0}, {15000, 10001, kLevelError},
            {15010, 10011, 0}});
}

TEST(MonotonicClock, ErrorReportsAtMostHourly) {
  runSteps({{10000, 1, 0},
            {20000, 10001, 0},
            {15000, 10001, kLevelError},
            {16000, 11001, 0},
            {15000, 11001, kLevelProblem},  // another jump within the hour
            {15002, 11003, 0},
            {15001, 11003, kLevelInfo}});  // one or two ms back: INFO
}

TEST(MonotonicClock, NeverRestartsWhenTheOffsetHappensToBeZero) {
  // A first reading of 1 leaves the offset at 0; a later backward jump must
  // not be taken for the first call.
  runSteps({{1, 1, 0}, {10001, 10001, 0}, {5001, 10001, kLevelError}});
}

TEST(MonotonicClock, JumpReportText) {
  EXPECT_EQ(jumpReportText({kLevelError, 15000, -5000}),
            u"TimeApi.timeGetTime() (=15000) jumped -5 s");
}

}  // namespace
}  // namespace quor
