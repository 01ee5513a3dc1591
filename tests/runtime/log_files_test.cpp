#include "runtime/log_file_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "formats/dates.h"
#include "formats/xml_reader.h"
#include "runtime/console_snd.h"
#include "runtime/log_banner.h"
#include "runtime/log_configuration.h"
#include "runtime/log_layout.h"
#include "runtime/log_levels.h"
#include "support/expect_raises.h"
#include "support/log_capture.h"

namespace quor {
namespace {

using testing::CollectingDestination;
using testing::LogCapture;
using testing::LoggedLine;
using testing::utf8;

TEST(LogFileNames, RotationLettersCountLikeSpreadsheetColumns) {
  struct Case {
    std::int32_t index;
    const char16_t* letters;
  } cases[] = {{0, u"a"},   {1, u"b"},    {25, u"z"},    {26, u"aa"},  {27, u"ab"},
               {51, u"az"}, {52, u"ba"},  {701, u"zz"},  {702, u"aaa"}, {18277, u"zzz"},
               {18278, u"aaaa"}, {-3, u"a"}};
  for (const Case& c : cases) EXPECT_EQ(utf8(rotationLetters(c.index)), utf8(c.letters)) << c.index;
}

TEST(LogFileNames, NameParts) {
  LogFileNaming naming;
  naming.instanceName = u"setupwincore";
  naming.processStart = 1301489688000;  // 2011-03-30 12:54:48 UTC
  naming.creationTime = 1301489688791;
  naming.rotationSize = 536870912;
  EXPECT_EQ(utf8(naming.cleanupPrefix()), "log_NORMAL_setupwincore");
  EXPECT_EQ(utf8(naming.fileName(0)), "log_NORMAL_setupwincore_20110330_125448_1301489688791_a.txt");
  EXPECT_EQ(utf8(naming.fileName(27)), "log_NORMAL_setupwincore_20110330_125448_1301489688791_ab.txt");
  naming.directoryPrefix = u"C:\\logs\\";
  naming.noDate = true;
  EXPECT_EQ(utf8(naming.fileName(1)), "C:\\logs\\log_NORMAL_setupwincore_b.txt");
  EXPECT_EQ(utf8(naming.cleanupPrefix()), "log_NORMAL_setupwincore");
  naming.rotationSize = 0;
  naming.type = 7;
  EXPECT_EQ(utf8(naming.fileName(5)), "C:\\logs\\log_UNDEFINED(7)_setupwincore.txt");
}

TEST(LogFileNames, SegmentComparisonSortsByValue) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    int order;
  } cases[] = {
      {u"log_x_1_z.txt", u"log_x_1_aa.txt", -1},  // "z" before "aa"
      {u"log_x_9_a.txt", u"log_x_10_a.txt", -1},  // shorter number first
      {u"log_x_12_a.txt", u"log_x_11_b.txt", 1},
      {u"log_x_1_a.txt", u"log_x_1_a.txt", 0},
      {u"log_x_1", u"log_x_1_a.txt", -1},  // runs out first, fewer remaining
      {u"log_x_1_a.txt", u"log_x_1", 1},
      {u"log_B_1", u"log_a_1", -1},  // code units: 'B' (0x42) before 'a'
      {u"", u"", 0},
      {u"", u"a", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compareLogFileNames(c.a, c.b), c.order) << utf8(c.a) << " vs " << utf8(c.b);
  }
  std::vector<std::u16string> names = {
      u"log_NORMAL_setupwincore_20110330_125448_1301489688791_aa.txt",
      u"log_NORMAL_setupwincore_20110331_090000_1301562000000_a.txt",
      u"log_NORMAL_setupwincore_20110330_125448_1301489688791_b.txt",
      u"log_NORMAL_setupwincore_20110330_125448_1301489688791_a.txt",
  };
  std::sort(names.begin(), names.end(),
            [](const auto& a, const auto& b) { return compareLogFileNames(a, b) < 0; });
  EXPECT_EQ(utf8(names[0]), "log_NORMAL_setupwincore_20110330_125448_1301489688791_a.txt");
  EXPECT_EQ(utf8(names[1]), "log_NORMAL_setupwincore_20110330_125448_1301489688791_b.txt");
  EXPECT_EQ(utf8(names[2]), "log_NORMAL_setupwincore_20110330_125448_1301489688791_aa.txt");
  EXPECT_EQ(utf8(names[3]), "log_NORMAL_setupwincore_20110331_090000_1301562000000_a.txt");
}

TEST(LogConfiguration, SwitchesFromTheEnvironmentWords) {
  struct Case {
    bool logfile;
    std::optional<std::u16string> environment;
    bool file, console, handlers;
  } cases[] = {
      {false, std::nullopt, false, false, true},
      {true, std::nullopt, true, false, true},
      {false, u"console", false, true, true},
      {false, u"file,console", true, true, true},
      {false, u"console file", true, true, true},
      {false, u"logfile", true, false, true},
      {false, u"nohandler", false, false, false},
      {false, u"FILE Console", false, false, true},  // case-sensitive
      {true, u"", true, false, true},
  };
  for (const Case& c : cases) {
    LogSwitches switches = logSwitches(c.logfile, c.environment);
    std::string label = c.environment ? utf8(*c.environment) : "(unset)";
    EXPECT_EQ(switches.file, c.file) << label;
    EXPECT_EQ(switches.console, c.console) << label;
    EXPECT_EQ(switches.faultHandlers, c.handlers) << label;
  }
}

std::unique_ptr<XmlNode> parse(std::u16string_view text) {
  return parseXmlString(text);
}

TEST(LogConfiguration, ElementAndFileSettings) {
  auto element = logConfigurationElement(true, false);
  EXPECT_EQ(utf8(element->toString()),
            "<e>\n  <log>\n    <console enabled=\"false\"/>\n    <file enabled=\"true\"/>\n"
            "  </log>\n</e>");
  LogFileSettings defaults = readLogFileSettings(nullptr);
  EXPECT_FALSE(defaults.logPath);
  EXPECT_FALSE(defaults.noDate);
  EXPECT_EQ(defaults.rotationSize, 536870912);
  EXPECT_EQ(defaults.rotationCount, 10);

  auto file = parse(u"<file logpath=\"C:\\x\" nodate=\"true\" rotationsize=\"4096\" "
                    u"rotationcount=\"3\"/>");
  LogFileSettings set = readLogFileSettings(file.get());
  EXPECT_EQ(utf8(*set.logPath), "C:\\x");
  EXPECT_TRUE(set.noDate);
  EXPECT_EQ(set.rotationSize, 4096);
  EXPECT_EQ(set.rotationCount, 3);
}

// A named file is one file in its own folder: nothing rotated, nothing
// of the folder cleaned up.
TEST(LogConfiguration, NamedFileTurnsRotationAndCleanupOff) {
  struct Case {
    const char16_t* name;
    std::optional<std::u16string> folder;
  } cases[] = {
      {u"C:\\Logs\\deep\\setup.log", u"C:\\Logs\\deep"},
      {u"logs/setup.txt", u"logs"},
      {u"setup.log", std::nullopt},
      {u"C:\\setup.log", u"C:"},
  };
  for (const Case& c : cases) {
    auto element = logConfigurationElement(true, false, std::nullopt, std::u16string(c.name));
    const XmlNode* file = element->firstChild(u"log")->firstChild(u"file");
    LogFileSettings settings = readLogFileSettings(file);
    EXPECT_EQ(settings.fileName, std::u16string(c.name));
    EXPECT_EQ(settings.logPath, c.folder) << utf8(c.name);
    EXPECT_EQ(settings.rotationSize, 0);
    EXPECT_EQ(settings.rotationCount, 0);
    EXPECT_TRUE(settings.replaceNamedFile);
  }
  auto kept = logConfigurationElement(true, false, std::nullopt, u"setup.log", true);
  EXPECT_FALSE(readLogFileSettings(kept->firstChild(u"log")->firstChild(u"file")).replaceNamedFile);
  // Without a named file there is nothing to keep.
  auto folder = logConfigurationElement(true, false, u"logs", std::nullopt, true);
  EXPECT_EQ(folder->firstChild(u"log")->firstChild(u"file")->findAttribute(u"replace"), nullptr);
  LogFileNaming naming;
  naming.exactName = u"C:\\Logs\\setup.log";
  naming.rotationSize = 4096;
  EXPECT_EQ(utf8(naming.fileName(3)), "C:\\Logs\\setup.log");
}

TEST(LogConfiguration, BadValuesGiveDefaultsAndReports) {
  LogCapture capture;
  auto file = parse(u"<file nodate=\"perhaps\" rotationsize=\"big\" rotationcount=\"x\"/>");
  LogFileSettings settings = readLogFileSettings(file.get());
  EXPECT_FALSE(settings.noDate);
  EXPECT_EQ(settings.rotationSize, 536870912);
  EXPECT_EQ(settings.rotationCount, 10);
  std::vector<LoggedLine> lines = capture.lines();
  ASSERT_EQ(lines.size(), 2u);  // rotationsize is passed over silently
  for (const LoggedLine& line : lines) {
    EXPECT_EQ(line.level, kLevelWarningFlagged);
    EXPECT_EQ(utf8(line.tag), "ParseMisc");
  }
}

// A private instance and a maker that records the settings it was given.
class ApplyConfiguration : public ::testing::Test {
 protected:
  ApplyConfiguration()
      : instance_(std::make_unique<CollectingDestination>(console_), [] {
          return std::int64_t{1301489689020};
        }) {}

  FileDestinationMaker maker() {
    return [this](const LogFileSettings& settings) {
      made_.push_back(settings);
      return std::make_unique<CollectingDestination>(file_);
    };
  }
  std::vector<std::u16string> messages(const CollectingDestination::Store& store) {
    std::vector<std::u16string> out;
    for (const LogEntry& record : store.records) out.push_back(record.messageText());
    return out;
  }

  std::shared_ptr<CollectingDestination::Store> console_ =
      std::make_shared<CollectingDestination::Store>();
  std::shared_ptr<CollectingDestination::Store> file_ =
      std::make_shared<CollectingDestination::Store>();
  NoServerLogInstance instance_;
  std::vector<LogFileSettings> made_;
};

TEST_F(ApplyConfiguration, BothOnThenShutdown) {
  instance_.log(u"before", {}, kLevelInfo, {});
  applyLogConfiguration(logConfigurationElement(true, true).get(), maker(), instance_);
  ASSERT_EQ(made_.size(), 1u);
  EXPECT_EQ(made_[0].rotationCount, 10);
  EXPECT_TRUE(instance_.active());
  EXPECT_TRUE(instance_.fileEnabled());
  ASSERT_EQ(file_->records.size(), 1u);
  const LogEntry& start = file_->records[0];
  EXPECT_EQ(utf8(start.messageText()), "NoServerLogInstance start for 1");
  EXPECT_EQ(start.level(), kLevelDebug);
  EXPECT_EQ(utf8(start.tag()), "SLogInst");
  EXPECT_EQ(start.sequenceNumber(), 1);  // the call before configuration used 0
  EXPECT_EQ(console_->records.size(), 1u);

  shutdownLog(instance_);
  shutdownLog(instance_);
  EXPECT_FALSE(instance_.consoleEnabled());
  EXPECT_FALSE(instance_.fileEnabled());
  EXPECT_FALSE(instance_.hasFileDestination());
  EXPECT_EQ(console_->closes, 2);
  EXPECT_EQ(file_->closes, 1);
  instance_.log(u"after", {}, kLevelInfo, {});
  EXPECT_EQ(console_->records.size(), 1u);
}

TEST_F(ApplyConfiguration, NeitherOnStaysSilent) {
  applyLogConfiguration(logConfigurationElement(false, false).get(), maker(), instance_);
  EXPECT_TRUE(made_.empty());
  EXPECT_FALSE(instance_.active());
  EXPECT_FALSE(instance_.consoleEnabled());
  EXPECT_TRUE(console_->records.empty());
}

TEST_F(ApplyConfiguration, MissingLogChildChangesNothing) {
  applyLogConfiguration(nullptr, maker(), instance_);
  applyLogConfiguration(parse(u"<e><other/></e>").get(), maker(), instance_);
  EXPECT_TRUE(instance_.consoleEnabled());
  EXPECT_FALSE(instance_.active());
  EXPECT_EQ(instance_.nextSequenceNumber(), 0);
}

TEST_F(ApplyConfiguration, FileOffKeepsAnEarlierFileDestination) {
  applyLogConfiguration(logConfigurationElement(true, false).get(), maker(), instance_);
  applyLogConfiguration(logConfigurationElement(false, true).get(), maker(), instance_);
  EXPECT_EQ(made_.size(), 1u);
  EXPECT_TRUE(instance_.fileEnabled());
  EXPECT_TRUE(instance_.consoleEnabled());
  EXPECT_EQ(file_->records.size(), 2u);
  EXPECT_EQ(console_->records.size(), 1u);
}

TEST_F(ApplyConfiguration, SettingsComeFromTheFileElement) {
  applyLogConfiguration(parse(u"<e><log><file enabled=\"true\" rotationsize=\"100\" "
                              u"rotationcount=\"0\" logpath=\"logs\"/></log></e>")
                            .get(),
                        maker(), instance_);
  ASSERT_EQ(made_.size(), 1u);
  EXPECT_EQ(made_[0].rotationSize, 100);
  EXPECT_EQ(made_[0].rotationCount, 0);
  EXPECT_EQ(utf8(*made_[0].logPath), "logs");
  EXPECT_FALSE(instance_.consoleEnabled());  // no console element: off
}

// Standard streams recorded as one sequence of calls.
class RecordingOutput final : public ConsoleOutput {
 public:
  explicit RecordingOutput(std::vector<std::string>& calls) : calls_(calls) {}
  void writeOutput(std::u16string_view text) override { calls_.push_back("out:" + utf8(std::u16string(text))); }
  void writeError(std::u16string_view text) override { calls_.push_back("err:" + utf8(std::u16string(text))); }
  void flushOutput() override { calls_.push_back("flush out"); }
  void flushError() override { calls_.push_back("flush err"); }

 private:
  std::vector<std::string>& calls_;
};

TEST(ConsoleSnd, ErrorsGoToStandardErrorWithFlushes) {
  std::vector<std::string> calls;
  ConsoleSnd console(std::make_unique<RecordingOutput>(calls));
  auto record = [](int level, const char16_t* text) {
    return LogEntry(1, 0, level, u"Main", u"defbr", u"uninst", u"", LogMessage(text));
  };
  console.write(record(kLevelInfo, u"  progress \n"));
  console.write(record(kLevelError, u"broken"));
  console.write(record(133, u"flagged error"));  // low seven bits 5
  console.write(record(kLevelWarning, u"warned"));
  console.close();
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "out:[uninst    defbr]  progress\n",
                       "flush out", "err:[uninst    defbr]  broken\n", "flush err",
                       "flush out", "err:[uninst    defbr]  flagged error\n", "flush err",
                       "out:[uninst    defbr]  warned\n",
                       "flush out", "flush err",
                   }));
}

// The file layout keeps the time text up to the second per thread; every
// instant must still read as the date formatter renders it.
TEST(FileLayoutTime, AgreesWithTheDateFormatter) {
  const std::int64_t instants[] = {0, 999, 1000, 1301489689020, 1301489689999, 1301489690000,
                                   -1, -999, -1000, -1001, -62135596800001, 253402300799999,
                                   INT64_MIN, INT64_MAX, INT64_MIN / 2, (std::int64_t{1} << 52) - 1};
  for (std::int64_t instant : instants) {
    LogEntry record(3, instant, kLevelInfo, u"Main", u"defbr", u"t", u"", LogMessage(u"m"));
    std::u16string expected = logPrefix(u"t", u"defbr") + u"#:3 | " +
                              formatDate(instant, u"yyyy-MM-dd HH:mm:ss.SSS") +
                              u" | Level: INFO | Thread: Main | Desc: \r\n";
    EXPECT_TRUE(fileLayout(record).starts_with(expected)) << instant << "\n" << utf8(fileLayout(record));
  }
}

TEST(LogBanner, ThreeLines) {
  std::vector<std::u16string> lines = logBannerLines(u"Windows 7", 4242);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].starts_with(u"Platform:win32_i386_ansi. Version:Windows 7. Processid:4242"));
  EXPECT_NE(lines[0].find(u"110330"), std::u16string::npos);
  EXPECT_EQ(utf8(lines[1]),
            "This is setupwincore (noHttpLog) 1103300 built 2011-03-30 12:54:48 GMT from HEAD");
  EXPECT_EQ(utf8(lines[2]),
            "@#$ Log obfuscation key win32_i386_ansi:setupwincore-1103300.strings $#@");
  LogCapture capture;
  logBanner(u"Windows 7", 1);
  std::vector<LoggedLine> logged = capture.lines();
  ASSERT_EQ(logged.size(), 3u);
  EXPECT_EQ(logged[2], (LoggedLine{kLevelInfo, u"pinit", u"", lines[2]}));
}

}  // namespace
}  // namespace quor
