// When the shell's owner matters, and the relaunched copy's command line.
#include "installer/relaunch_decision.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "runtime/text.h"

namespace quor {
namespace {

TEST(RelaunchDecisionTest, OnlyAnElevatedFullTokenLooksForTheDesktopUser) {
  EXPECT_TRUE(mayNeedDesktopUser(true, 2));
  EXPECT_FALSE(mayNeedDesktopUser(true, 1));   // administrator, not elevated
  EXPECT_FALSE(mayNeedDesktopUser(true, 3));   // split token of a standard user
  EXPECT_FALSE(mayNeedDesktopUser(false, 2));
  EXPECT_TRUE(sameAccount(u"alice", u"alice"));
  EXPECT_FALSE(sameAccount(u"alice", u"Alice"));
}

TEST(RelaunchDecisionTest, CommandLineCarriesTheSwitchesOnceWithRestarted) {
  const ArgumentMap switches =
      parseArguments({u"stray", u"-silent", u"-eulaaccepted:a", u"/x", u"-eulaaccepted:b c",
                      u"-empty:"});
  const std::u16string line =
      relaunchCommandLine(u"C:\\Program Files\\quorsetup.exe", switches);
  ASSERT_TRUE(line.starts_with(u"\"C:\\Program Files\\quorsetup.exe\" "));
  std::vector<std::u16string> arguments =
      splitString(line.substr(line.find(u"\" ") + 2), u' ', false);
  std::sort(arguments.begin(), arguments.end());
  // "b c" is one quoted argument, split here at its blank.
  EXPECT_EQ(arguments, (std::vector<std::u16string>{u"\"-eulaaccepted:b", u"-empty", u"-restarted",
                                                    u"-silent", u"c\""}));
}

TEST(RelaunchDecisionTest, PreApprovalOnlyAfterAnInstallation) {
  for (int code : {100, 150, 199}) EXPECT_TRUE(addsPreApproval(code)) << code;
  for (int code : {99, 200, 201, 300, 500, 501, 0, -100}) EXPECT_FALSE(addsPreApproval(code)) << code;
}

}  // namespace
}  // namespace quor
