#include "runtime/log.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace quor {
namespace {

using testing::LogCapture;
using testing::LoggedLine;

TEST(Log, EntryPointsFillTheRecord) {
  LogCapture capture;
  log(u"plain");
  log(u"leveled", kLevelWarning);
  log(u"tagged", kLevelError, u"uninst");
  logDetail(LogMessage(), u"Assertion failed", kLevelError, u"assert");
  logThrowable(RuntimeFailure(u"boom"), u"top", kLevelError);
  EXPECT_EQ(capture.lines(), (std::vector<LoggedLine>{
                                 {kLevelInfo, u"", u"", u"plain"},
                                 {kLevelWarning, u"", u"", u"leveled"},
                                 {kLevelError, u"uninst", u"", u"tagged"},
                                 {kLevelError, u"assert", u"Assertion failed", u"(null)"},
                                 {kLevelError, u"throwable", u"top", u"quorvella.J2C104: boom"},
                             }));
}

}  // namespace
}  // namespace quor
