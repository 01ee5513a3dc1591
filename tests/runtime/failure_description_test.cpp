#include "runtime/failure_description.h"

#include <gtest/gtest.h>

#include "runtime/log_levels.h"
#include "support/log_capture.h"

namespace quor {
namespace {

using testing::LogCapture;
using testing::LoggedLine;

TEST(DescribeForUser, SystemCallFailuresLeaveTheFileNameOut) {
  LogCapture capture;
  OsError error(5, u"Access is denied.", u"C:\\q\\a.dll");
  EXPECT_EQ(describeForUser(error), u"[5] Access is denied.");
  EXPECT_EQ(describeForUser(RuntimeFailure(u"bad record")), u"bad record");
  EXPECT_EQ(capture.lines(),
            (std::vector<LoggedLine>{
                {kLevelInfo, u"", u"",
                 u"getMsgNoFile has a native exception with:\nerror:5\nfile:C:\\q\\a.dll\n"
                 u"msg:Access is denied.\ngetMessage:[5] Access is denied.\n"
                 u"toString:quorvella.J2C12: [5] Access is denied."},
                {kLevelInfo, u"", u"", u"getMsgNoFile has NO native exception with bad record"},
            }));
}

}  // namespace
}  // namespace quor
