#include "installer/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quor {
namespace {

TEST(CommandLine, ParsesSwitchesOnly) {
  ArgumentMap switches = parseArguments({u"silent", u"/silent", u"-Silent", u"-silent:no",
                                         u"-eulaaccepted:a", u"-eulaaccepted:b",
                                         u"-afterinstall:x:y:", u"-", u"-:x", u"-logfile"});
  ArgumentMap expected = {{u"Silent", u""},      {u"silent", u"no"},
                          {u"eulaaccepted", u"b"}, {u"afterinstall", u"x:y:"},
                          {u"", u"x"},             {u"logfile", u""}};
  EXPECT_EQ(switches, expected);
  EXPECT_TRUE(parseArguments({}).empty());
  EXPECT_EQ(parseArguments({u"-eulaaccepted"}).at(u"eulaaccepted"), u"");
}

TEST(CommandLine, FormatsTheInverseForTheRelaunch) {
  ArgumentMap switches = {{u"restarted", u""}, {u"eulaaccepted", u"1004130.en"},
                          {u"other", u"a:b"}};
  std::vector<std::u16string> arguments = formatArguments(switches);
  std::sort(arguments.begin(), arguments.end());
  EXPECT_EQ(arguments, (std::vector<std::u16string>{u"-eulaaccepted:1004130.en",
                                                    u"-other:a:b", u"-restarted"}));
  EXPECT_EQ(parseArguments(arguments), switches);
}

TEST(CommandLine, LoggingSwitches) {
  struct Case {
    ArgumentMap switches;
    std::optional<std::u16string> variable;
    bool file, console, handlers;
    std::optional<std::u16string> folder = std::nullopt;
    std::optional<std::u16string> fileName = std::nullopt;
    bool keepFile = false;
  } cases[] = {
      {{}, std::nullopt, false, false, true},
      {{{u"logfile", u""}}, std::nullopt, true, false, true},
      {{{u"logfile", u"C:\\Logs\\Q"}}, u"console", true, true, true, u"C:\\Logs\\Q"},
      {{{u"logfile", u"logs\\\\"}}, std::nullopt, true, false, true, u"logs"},
      {{{u"logfile", u"C:\\"}}, std::nullopt, true, false, true, u"C:"},
      {{{u"logfile", u"\\"}}, std::nullopt, true, false, true},
      // A last name ending in .log or .txt, in any case, is the file itself.
      {{{u"logfile", u"C:\\Logs\\setup.log"}}, std::nullopt, true, false, true, std::nullopt,
       u"C:\\Logs\\setup.log"},
      {{{u"logfile", u"run/Setup.TXT"}}, std::nullopt, true, false, true, std::nullopt,
       u"run/Setup.TXT"},
      {{{u"logfile", u"setup.log"}}, std::nullopt, true, false, true, std::nullopt, u"setup.log"},
      // The relaunched copy adds to its starter's file.
      {{{u"logfile", u"setup.log"}, {u"restarted", u""}}, std::nullopt, true, false, true,
       std::nullopt, u"setup.log", true},
      // Anything else stays a folder, a folder named like a file included.
      {{{u"logfile", u"C:\\Logs\\old.log\\"}}, std::nullopt, true, false, true,
       u"C:\\Logs\\old.log"},
      {{{u"logfile", u"C:\\Logs.log\\run"}}, std::nullopt, true, false, true,
       u"C:\\Logs.log\\run"},
      {{{u"logfile", u"C:\\Logs\\setup.logs"}}, std::nullopt, true, false, true,
       u"C:\\Logs\\setup.logs"},
      {{}, u"myfile", true, false, true},
      {{}, u"file,console", true, true, true},
      {{}, u"nohandlerconsole", false, true, false},
      {{}, u"FILE", false, false, true},
  };
  for (const Case& c : cases) {
    LogSwitches chosen = chooseLogSwitches(c.switches, c.variable);
    EXPECT_EQ(chosen.file, c.file);
    EXPECT_EQ(chosen.console, c.console);
    EXPECT_EQ(chosen.faultHandlers, c.handlers);
    EXPECT_EQ(chosen.folder, c.folder);
    EXPECT_EQ(chosen.fileName, c.fileName);
    EXPECT_EQ(chosen.keepFile, c.keepFile);
  }
}

}  // namespace
}  // namespace quor
