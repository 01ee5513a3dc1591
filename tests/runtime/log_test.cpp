#include "runtime/log.h"

#include <gtest/gtest.h>

#include <new>
#include <thread>

#include "runtime/current_thread.h"
#include "runtime/log_layout.h"
#include "runtime/no_server_log_instance.h"
#include "support/expect_raises.h"
#include "support/log_capture.h"

namespace quor {
namespace {

using testing::CollectingDestination;
using testing::LogCapture;
using testing::LoggedLine;
using testing::utf8;

constexpr std::int64_t kExampleTime = 1301489689020;  // 2011-03-30 12:54:49.020 UTC
std::int64_t exampleClock() { return kExampleTime; }

// Exception text of a failure made while no stack walker is installed.
constexpr char kBoomText[] =
    "quorvella.J2C104: boom\r\n"
    "\t(No stacktrace available)\r\n"
    "(Deobfuscation file: win32_i386_ansi:setupwincore-1103300.j2cmap)\r\n";

// A private instance with collecting destinations and the example's clock.
class LogInstanceTest : public ::testing::Test {
 protected:
  LogInstanceTest() : instance_(std::make_unique<CollectingDestination>(console_), &exampleClock) {}

  void activateWithFile() {
    instance_.replaceFileDestination(std::make_unique<CollectingDestination>(file_));
    instance_.setFileEnabled(true);
    instance_.setActive(true);
  }
  std::vector<LogEntry> consoleRecords() const { return console_->records; }
  std::vector<LogEntry> fileRecords() const { return file_->records; }

  std::shared_ptr<CollectingDestination::Store> console_ =
      std::make_shared<CollectingDestination::Store>();
  std::shared_ptr<CollectingDestination::Store> file_ =
      std::make_shared<CollectingDestination::Store>();
  NoServerLogInstance instance_;
};

TEST_F(LogInstanceTest, FreshInstanceIsSilentButCountsEveryCall) {
  EXPECT_EQ(instance_.type(), 1);
  EXPECT_EQ(utf8(logInstanceTypeName(instance_.type())), "NORMAL");
  EXPECT_EQ(utf8(instance_.name()), "setupwincore");
  EXPECT_EQ(instance_.creationTime(), kExampleTime);
  EXPECT_FALSE(instance_.active());
  EXPECT_TRUE(instance_.consoleEnabled());
  EXPECT_FALSE(instance_.fileEnabled());
  EXPECT_FALSE(instance_.hasFileDestination());
  for (int i = 0; i < 57; ++i) instance_.log(u"lost", {}, kLevelInfo, u"uninst");
  EXPECT_TRUE(consoleRecords().empty());
  EXPECT_EQ(instance_.nextSequenceNumber(), 57);
}

// The worked example: the first delivered record after 57 lost calls.
TEST_F(LogInstanceTest, WorkedExampleByteForByte) {
  for (int i = 0; i < 57; ++i) instance_.log(u"lost", {}, kLevelInfo, u"uninst");
  activateWithFile();
  instance_.log(u"Uninstalls for user", {}, 15, u"uninst");

  std::vector<LogEntry> file = fileRecords(), console = consoleRecords();
  ASSERT_EQ(file.size(), 1u);
  ASSERT_EQ(console.size(), 1u);
  const LogEntry& record = file[0];
  EXPECT_EQ(record.sequenceNumber(), 57);
  EXPECT_EQ(utf8(record.threadName()), "Main");
  EXPECT_EQ(utf8(record.originName()), "defbr");
  EXPECT_EQ(utf8(fileLayout(record)),
            "[uninst    defbr]  #:57 | 2011-03-30 12:54:49.020 | Level: INFO | Thread: Main"
            " | Desc: \r\n"
            "[uninst    defbr]  Uninstalls for user\r\n"
            "[uninst    defbr]  ");
  EXPECT_EQ(utf8(consoleLayout(console[0])), "[uninst    defbr]  Uninstalls for user");
}

TEST_F(LogInstanceTest, DeliversToEnabledDestinationsOnly) {
  instance_.setActive(true);
  instance_.setFileEnabled(true);  // enabled but no file destination yet
  instance_.log(u"one", {}, kLevelInfo, {});
  activateWithFile();
  instance_.setConsoleEnabled(false);
  instance_.log(u"two", {}, kLevelInfo, {});
  instance_.setActive(false);
  instance_.log(u"three", {}, kLevelInfo, {});

  ASSERT_EQ(consoleRecords().size(), 1u);
  EXPECT_EQ(utf8(consoleRecords()[0].messageText()), "one");
  ASSERT_EQ(fileRecords().size(), 1u);
  EXPECT_EQ(utf8(fileRecords()[0].messageText()), "two");
  EXPECT_EQ(fileRecords()[0].sequenceNumber(), 1);
  EXPECT_EQ(instance_.nextSequenceNumber(), 3);

  auto previous = instance_.replaceFileDestination(nullptr);
  ASSERT_NE(previous, nullptr);
  EXPECT_FALSE(instance_.hasFileDestination());
  instance_.closeConsoleDestination();
  EXPECT_EQ(console_->closes, 1);
}

// A destination that logs while writing (as the file destination reports its
// own write failures) re-enters the delivery lock on the same thread.
TEST_F(LogInstanceTest, DestinationMayLogWhileWriting) {
  class Reporting final : public LogDestination {
   public:
    Reporting(NoServerLogInstance& instance, std::vector<std::u16string>& seen)
        : instance_(instance), seen_(seen) {}
    void write(const LogEntry& record) override {
      seen_.push_back(record.messageText());
      if (record.tag() != u"LogFileSnd") {
        instance_.log(u"Send failed", {}, kLevelWarningFlagged, u"LogFileSnd");
      }
    }
    void close() override {}

   private:
    NoServerLogInstance& instance_;
    std::vector<std::u16string>& seen_;
  };
  std::vector<std::u16string> seen;
  instance_.replaceFileDestination(std::make_unique<Reporting>(instance_, seen));
  instance_.setFileEnabled(true);
  instance_.setActive(true);
  instance_.log(u"payload", {}, kLevelInfo, u"fr");

  EXPECT_EQ(seen, (std::vector<std::u16string>{u"payload", u"Send failed"}));
  // The console got the outer record after the inner one: it was written
  // first, then the file destination logged from inside its write.
  ASSERT_EQ(consoleRecords().size(), 2u);
  EXPECT_EQ(consoleRecords()[0].sequenceNumber(), 0);
  EXPECT_EQ(consoleRecords()[1].sequenceNumber(), 1);
}

TEST_F(LogInstanceTest, DestinationFailurePropagates) {
  class Failing final : public LogDestination {
   public:
    void write(const LogEntry&) override { throw IoError(u"disk gone"); }
    void close() override {}
  };
  instance_.replaceFileDestination(std::make_unique<Failing>());
  instance_.setFileEnabled(true);
  instance_.setActive(true);
  EXPECT_RAISES(instance_.log(u"x", {}, kLevelInfo, {}), IoError, u"disk gone");
  // The delivery lock was released on the way out.
  std::thread other([&] { instance_.replaceFileDestination(nullptr); });
  other.join();
  instance_.log(u"y", {}, kLevelInfo, {});
  EXPECT_EQ(consoleRecords().size(), 2u);
}

TEST_F(LogInstanceTest, AnyThreadMayLog) {
  instance_.setActive(true);
  constexpr int kThreads = 4, kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) instance_.log(u"x", {}, kLevelInfo, {});
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::vector<LogEntry> records = consoleRecords();
  ASSERT_EQ(records.size(), std::size_t{kThreads * kEach});
  std::vector<bool> seen(records.size());
  for (const LogEntry& record : records) {
    ASSERT_LT(record.sequenceNumber(), kThreads * kEach);
    EXPECT_FALSE(seen[record.sequenceNumber()]) << record.sequenceNumber();
    seen[record.sequenceNumber()] = true;
  }
  // Until the thread layer names them, other threads have no name.
  EXPECT_EQ(utf8(records[0].threadName()), "");
  EXPECT_EQ(utf8(records[0].originName()), "defbr");
}

ThreadNames brokenNames() { return {u"Worker\nsecond line", u"Main\r\nmore"}; }

TEST_F(LogInstanceTest, NamesAndTagCutAtFirstLineFeed) {
  setThreadNamesQuery(&brokenNames);
  instance_.setActive(true);
  instance_.log(u"m", {}, kLevelInfo, u"uni\nnst");
  setThreadNamesQuery(nullptr);
  instance_.log(u"m", {}, kLevelInfo, u"\nall cut");

  std::vector<LogEntry> records = consoleRecords();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(utf8(records[0].tag()), "uni");
  EXPECT_EQ(utf8(records[0].threadName()), "Worker");
  EXPECT_EQ(utf8(records[0].originName()), "Main\r");  // only the line feed cuts
  EXPECT_EQ(utf8(records[1].tag()), "");
  EXPECT_EQ(utf8(records[1].threadName()), "Main");
}

TEST(LogPrefix, PadsTagAndOrigin) {
  struct Case {
    const char16_t* tag;
    const char16_t* origin;
    const char* expected;
  } cases[] = {
      {u"uninst", u"defbr", "[uninst    defbr]  "},
      {u"installer", u"Main", "[installer Main ]  "},
      {u"", u"defbr", "[          defbr]  "},
      {u"", u"", "[               ]  "},
      {u"LogFileSnd", u"defbr", "[LogFileSnddefbr]  "},    // 10 characters: no gap
      {u"silvercookie", u"defbr", "[silvercookiedefbr]  "},  // longer: pushed right
      {u"fr", u"Main/shutdownlog-1", "[fr        Main/shutdownlog-1]  "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8(logPrefix(c.tag, c.origin)), c.expected) << utf8(c.tag);
  }
}

TEST(LogLevels, NamesFromLowSevenBits) {
  struct Case {
    int level;
    const char* name;
  } cases[] = {
      {5, "ERROR"},        {10, "WARNING"},          {12, "PROBLEM"},
      {15, "INFO"},        {20, "DEBUG"},            {100, "UNIMPORTANT"},
      {138, "WARNING"},    {4096 | 15, "INFO"},      {4096 | 5, "ERROR"},
      {7, "UNDEFINED(7)"}, {135, "UNDEFINED(135)"},  {0, "UNDEFINED(0)"},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8(levelName(c.level)), c.name) << c.level;
}

TEST(LogInstanceTypes, Names) {
  struct Case {
    std::uint16_t type;
    const char* name;
  } cases[] = {{1, "NORMAL"},         {3, "STATISTIC"},           {4, "SESSIONSTAT"},
               {2, "UNDEFINED(2)"},   {0, "UNDEFINED(0)"},        {65535, "UNDEFINED(65535)"}};
  for (const Case& c : cases) EXPECT_EQ(utf8(logInstanceTypeName(c.type)), c.name);
}

LogEntry entry(LogMessage message, std::u16string description = {}, int level = kLevelInfo) {
  return LogEntry(3, kExampleTime, level, u"Main", u"defbr", u"uninst", std::move(description),
                  std::move(message));
}

constexpr char kHeader[] =
    "[uninst    defbr]  #:3 | 2011-03-30 12:54:49.020 | Level: INFO | Thread: Main | Desc: ";

TEST(LogFileLayout, MessagesAndLineBreaks) {
  struct Case {
    const char* what;
    LogEntry record;
    std::string expectedAfterHeader;
  } cases[] = {
      {"crlf stays one break, lone lf becomes crlf", entry(u"one\r\ntwo\nthree"),
       "\r\n[uninst    defbr]  one\r\n[uninst    defbr]  two\r\n[uninst    defbr]  three\r\n"
       "[uninst    defbr]  "},
      {"lone cr is kept", entry(u"a\rb"), "\r\n[uninst    defbr]  a\rb\r\n[uninst    defbr]  "},
      {"message not trimmed", entry(u"  x \n"),
       "\r\n[uninst    defbr]    x \r\n[uninst    defbr]  \r\n[uninst    defbr]  "},
      {"absent message", entry(LogMessage()), "\r\n[uninst    defbr]  (null)\r\n[uninst    defbr]  "},
      {"description", entry(u"m", u"Assertion failed"),
       "Assertion failed\r\n[uninst    defbr]  m\r\n[uninst    defbr]  "},
      {"description with a break", entry(u"m", u"a\nb"),
       "a\r\n[uninst    defbr]  b\r\n[uninst    defbr]  m\r\n[uninst    defbr]  "},
      {"failure: its exception text, no extra break", entry(RuntimeFailure(u"boom")),
       "\r\n[uninst    defbr]  quorvella.J2C104: boom\r\n"
       "[uninst    defbr]  \t(No stacktrace available)\r\n"
       "[uninst    defbr]  (Deobfuscation file: win32_i386_ansi:setupwincore-1103300.j2cmap)\r\n"
       "[uninst    defbr]  "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8(fileLayout(c.record)), kHeader + c.expectedAfterHeader) << c.what;
  }
}

TEST(LogFileLayout, HeaderFields) {
  LogEntry record(-1, 0, 138, u"Thread-3", u"Main", u"ParseMisc", u"", u"m");
  EXPECT_EQ(utf8(fileLayout(record)),
            "[ParseMisc Main ]  #:-1 | 1970-01-01 00:00:00.000 | Level: WARNING | Thread: Thread-3"
            " | Desc: \r\n[ParseMisc Main ]  m\r\n[ParseMisc Main ]  ");
}

// The file destination renders UTF-8 straight into reused memory: the same
// bytes as the UTF-16 layout encoded, and its length in UTF-16 units, for
// texts beyond 7 bits, surrogates paired and not, breaks in every field, a
// record larger than the memory it starts with, and records that share all
// but one header piece with the record before.
TEST(LogFileLayout, Utf8RenderingIsTheEncodedText) {
  const std::u16string big(40000, u'\u00e9');
  const LogEntry records[] = {
      entry(u"Uninstalls for user"),
      entry(u"Gr\u00fc\u00dfe \u4e2d\U0001F600 end", u"d\u00e9sc\r\nx"),
      entry(u"lone \xD800 high, lone \xDC00 low, \xDBFF\xDFFF pair, tail \xD83D"),
      entry(u"\n\r\n\r\r\nx\n"),
      entry(RuntimeFailure(u"b\u00f6\u00f6m"), u"top"),
      entry(LogMessage()),
      entry(LogMessage::lazy([] { return std::u16string(u"lazy \u00fc"); })),
      LogEntry(-9223372036854775807 - 1, -62135596800001, 135, u"T\u00e4", u"\u00d6rigin",
               u"tag\u00df", u"", u"m"),
      LogEntry(4294967296, kExampleTime, 100, u"Main", u"defbr", u"t", u"", u"m"),
      entry(std::u16string_view(big)),
      // Header pieces the memory keeps from the record before: each changes alone.
      LogEntry(7, kExampleTime + 979, 100, u"Main", u"defbr", u"t", u"", u"m"),
      LogEntry(8, kExampleTime + 980, 100, u"Main", u"defbr", u"t", u"", u"m"),
      LogEntry(9, kExampleTime + 980, 36, u"Main", u"defbr", u"t", u"", u"m"),
      LogEntry(10, kExampleTime + 980, 36, u"Mai", u"defbr", u"t", u"", u"m"),
      LogEntry(11, kExampleTime + 980, 36, u"Mai", u"defb", u"t", u"", u"m"),
      LogEntry(12, kExampleTime + 980, 36, u"Mai", u"defb", u"tt", u"", u"m"),
      LogEntry(13, kExampleTime - 1, 36, u"Mai", u"defb", u"tt", u"", u"m"),
      LogEntry(14, kExampleTime + 86400000, 36, u"Mai", u"defb", u"tt", u"", u"m"),
      // Same lengths, other texts; then descriptions and breaks under a kept frame.
      LogEntry(15, kExampleTime, 36, u"Mia", u"defb", u"tt", u"", u"m"),
      LogEntry(16, kExampleTime, 36, u"Mia", u"fedb", u"tt", u"", u"m"),
      LogEntry(17, kExampleTime, 36, u"Mia", u"fedb", u"ut", u"", u"m"),
      LogEntry(18, kExampleTime, 36, u"Mia", u"fedb", u"ut", u"d\u00e9sc\nline", u"m\n"),
      LogEntry(19, kExampleTime, 77, u"Mia", u"fedb", u"ut", u"", u"m\r"),
  };
  FileLayoutText text(64);
  for (int pass = 0; pass < 2; ++pass) {
    for (const LogEntry& record : records) {
      std::u16string expected = fileLayout(record);
      renderFileLayout(record, text);
      EXPECT_EQ(std::string(text.bytes()), utf8(expected)) << utf8(expected).substr(0, 200);
      EXPECT_EQ(text.units(), static_cast<std::int64_t>(expected.size()));
    }
  }
}

TEST(LogConsoleLayout, DescriptionAndTrimming) {
  struct Case {
    const char* what;
    LogEntry record;
    std::string expected;
  } cases[] = {
      {"plain", entry(u"Uninstalls for user"), "[uninst    defbr]  Uninstalls for user"},
      {"trimmed", entry(u" \t x y\r\n"), "[uninst    defbr]  x y"},
      {"trims to nothing", entry(u" \r\n "), "[uninst    defbr]  "},
      {"empty", entry(u""), "[uninst    defbr]  "},
      {"blank description adds nothing", entry(u"m", u" \t"), "[uninst    defbr]  m"},
      {"description", entry(u"detail", u"Assertion failed"),
       "[uninst    defbr]  Assertion failed:\n[uninst    defbr]  detail"},
      {"multi-line keeps its breaks", entry(u"a\nb\r\nc"),
       "[uninst    defbr]  a\n[uninst    defbr]  b\r\n[uninst    defbr]  c"},
      {"absent", entry(LogMessage()), "[uninst    defbr]  (null)"},
      {"failure under Desc", entry(RuntimeFailure(u"boom"), u"top"),
       "[uninst    defbr]  Desc: top\n[uninst    defbr]  quorvella.J2C104: boom\r\n"
       "[uninst    defbr]  \t(No stacktrace available)\r\n"
       "[uninst    defbr]  (Deobfuscation file: win32_i386_ansi:setupwincore-1103300.j2cmap)\r\n"
       "[uninst    defbr]  "},
      {"failure, empty description", entry(RuntimeFailure(u"boom")),
       std::string("[uninst    defbr]  Desc: \n[uninst    defbr]  quorvella.J2C104: boom\r\n"
                   "[uninst    defbr]  \t(No stacktrace available)\r\n"
                   "[uninst    defbr]  (Deobfuscation file: "
                   "win32_i386_ansi:setupwincore-1103300.j2cmap)\r\n"
                   "[uninst    defbr]  ")},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8(consoleLayout(c.record)), c.expected) << c.what;
}

TEST(LogMessages, FailureKeepsItsTexts) {
  LogMessage message = [] { return LogMessage(OsError(5, u"Access is denied.", u"C:\\x")); }();
  ASSERT_NE(message.failure(), nullptr);
  EXPECT_EQ(message.failure()->kind, FailureKind::Os);
  EXPECT_EQ(utf8(message.text()), "quorvella.J2C12: [5] Access is denied.");
  EXPECT_EQ(utf8(LogMessage(RuntimeFailure(u"boom")).failure()->exceptionText), kBoomText);
  EXPECT_TRUE(LogMessage(static_cast<const char16_t*>(nullptr)).absent());
  EXPECT_EQ(LogMessage(u"text").failure(), nullptr);
}

TEST(LogMessages, TextFormThatRaises) {
  struct Case {
    const char* what;
    LogMessage message;
    std::string text;
  } cases[] = {
      {"lazy text", LogMessage::lazy([] { return std::u16string(u"42 items"); }), "42 items"},
      {"failure", LogMessage::lazy([]() -> std::u16string { throw RuntimeFailure(u"boom"); }),
       std::string("\n\n******\nWe got a throwable while logging an object:\n") + kBoomText +
           "******\n\n"},
      {"out of memory",
       LogMessage::lazy([]() -> std::u16string { throw MemoryExhaustedError(u"Out of memory!"); }),
       "\n\n******\nWe got a throwable while logging an object:\nOOM******\n\n"},
      {"std::bad_alloc", LogMessage::lazy([]() -> std::u16string { throw std::bad_alloc(); }),
       "\n\n******\nWe got a throwable while logging an object:\nOOM******\n\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8(c.message.text()), c.text) << c.what;

  // The record is still delivered and laid out.
  LogEntry record = entry(LogMessage::lazy([]() -> std::u16string {
    throw MemoryExhaustedError();
  }));
  EXPECT_EQ(utf8(consoleLayout(record)),
            "[uninst    defbr]  ******\n[uninst    defbr]  We got a throwable while logging an"
            " object:\n[uninst    defbr]  OOM******");
  EXPECT_EQ(utf8(fileLayout(record)),
            std::string(kHeader) +
                "\r\n[uninst    defbr]  \r\n[uninst    defbr]  \r\n[uninst    defbr]  ******\r\n"
                "[uninst    defbr]  We got a throwable while logging an object:\r\n"
                "[uninst    defbr]  OOM******\r\n[uninst    defbr]  \r\n[uninst    defbr]  \r\n"
                "[uninst    defbr]  ");
}

TEST(Log, EntryPointsFillTheRecord) {
  {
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
    ASSERT_NE(capture.records().back().exception(), nullptr);
  }
  // The capture put the process log back to silent.
  EXPECT_FALSE(logInstance().active());
  std::int64_t before = logInstance().nextSequenceNumber();
  log(u"unseen");
  EXPECT_EQ(logInstance().nextSequenceNumber(), before + 1);
}

}  // namespace
}  // namespace quor
