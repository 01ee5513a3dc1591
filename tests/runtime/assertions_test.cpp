#include "runtime/assertions.h"

#include <gtest/gtest.h>

#include <memory>

#include "runtime/log_levels.h"
#include "runtime/sleep.h"
#include "support/expect_raises.h"
#include "support/log_capture.h"

namespace quor {
namespace {

using testing::LogCapture;
using testing::LoggedLine;

TEST(Assertions, CheckLogsAndGoesOn) {
  LogCapture capture;
  check(true);
  check(false);
  check(false, u"Thread priority out of range: 11");
  sleepMillis(-5);
  sleepMillis(0);
  EXPECT_EQ(capture.lines(),
            (std::vector<LoggedLine>{
                {kLevelError, u"assert", u"Assertion failed", u"<no description>"},
                {kLevelError, u"assert", u"Assertion failed", u"Thread priority out of range: 11"},
                {kLevelError, u"assert", u"Assertion failed", u"Negative sleep parameter"},
            }));
}

TEST(Assertions, RequireAndCheckPresentLogTheFailureThenRaiseIt) {
  LogCapture capture;
  std::unique_ptr<int> absent;
  EXPECT_RAISES(checkPresent(absent, u"no config"), AssertionFailure, u"no config");
  EXPECT_RAISES(require(false), AssertionFailure, u"");
  auto present = std::make_unique<int>(1);
  checkPresent(present, u"unused");
  require(true);
  EXPECT_EQ(capture.lines(),
            (std::vector<LoggedLine>{
                {kLevelError, u"assert", u"Assertion failed", u"quorvella.J2C106: no config"},
                {kLevelError, u"assert", u"Assertion failed", u"quorvella.J2C106"},
            }));
  ASSERT_EQ(capture.records().size(), 2u);
}

}  // namespace
}  // namespace quor
