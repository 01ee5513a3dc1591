// The file log destination on real files under Wine: exact bytes, rotation
// set through the element tree, cleanup, the log folder retry, a write
// failure and the single "Shutdown".
#include "win32/log_destinations.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "formats/dates.h"
#include "formats/xml_reader.h"
#include "runtime/log.h"
#include "runtime/log_configuration.h"
#include "runtime/log_layout.h"
#include "runtime/log_levels.h"
#include "runtime/no_server_log_instance.h"
#include "runtime/text.h"
#include "runtime/wall_clock.h"
#include "support/expect_raises.h"
#include "support/log_capture.h"
#include "win32/files.h"
#include "win32/os_error.h"
#include "win32/shell_folders.h"
#include "win32/wide.h"
#include "win32/test_files.h"

namespace quor::win32 {
namespace {

using quor::testing::LogCapture;
using quor::testing::LoggedLine;
using quor::testing::readFileBytes;
using quor::testing::utf8;

constexpr std::int64_t kExampleTime = 1301489689020;  // 2011-03-30 12:54:49.020 UTC
std::atomic<std::int64_t> testNow{kExampleTime};
std::int64_t testClock() { return testNow; }

void writeFileBytes(const std::u16string& path, const std::string& bytes) {
  HANDLE file = CreateFileW(wide(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

class LogFileSndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tempFolder() + u"quor-logsnd-" + decimal(GetCurrentProcessId()) + u"-" +
            decodeUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_TRUE(makeDirectory(FilePath(root_)));
    testNow = kExampleTime;
  }
  void TearDown() override {
    shutdownLog();
    quor::testing::removeTree(FilePath(root_));
  }
  std::u16string at(const std::u16string& name) const { return root_ + u"\\" + name; }
  // The names in the folder, oldest first.
  std::vector<std::u16string> names(const std::u16string& folder) const {
    std::vector<std::u16string> found = list(FilePath(folder));
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return compareLogFileNames(a, b) < 0; });
    return found;
  }
  void configure(const std::u16string& fileAttributes, bool console = false) {
    std::u16string text = u"<e><log><console enabled=\"" +
                          std::u16string(console ? u"true" : u"false") +
                          u"\"/><file enabled=\"true\" logpath=\"" + root_ + u"\" " +
                          fileAttributes + u"/></log></e>";
    applyLogConfiguration(parseXmlString(text).get(), [](const LogFileSettings& settings) {
      return makeLogFileSnd(settings, &testClock);
    });
  }
  LogFileSettings settings() const {
    LogFileSettings settings;
    settings.logPath = root_;
    settings.noDate = true;
    return settings;
  }

  std::u16string root_;
};

TEST_F(LogFileSndTest, WorkedExampleByteForByte) {
  // A private instance, so that the record can be number 57.
  NoServerLogInstance instance(nullptr, &testClock);
  while (instance.nextSequenceNumber() < 57) instance.log(u"unseen", {}, kLevelInfo, u"uninst");
  instance.replaceFileDestination(makeLogFileSnd(LogFileSettings{root_}, &testClock));
  instance.setFileEnabled(true);
  instance.setActive(true);
  instance.log(u"Uninstalls for user", {}, kLevelInfo, u"uninst");
  testNow += 5;
  instance.log(u"Zeile 1\r\nZeile 2\nGr\u00fc\u00dfe\rx", u"Step", 138, u"regmisc");
  instance.replaceFileDestination(nullptr);

  std::u16string expectedName =
      u"log_NORMAL_setupwincore" + formatDate(processStartTime(), u"_yyyyMMdd_HHmmss_") +
      decimal(logInstance().creationTime()) + u"_a.txt";
  ASSERT_EQ(names(root_), std::vector<std::u16string>{expectedName});
  EXPECT_EQ(readFileBytes(at(expectedName)),
            "[uninst    defbr]  #:57 | 2011-03-30 12:54:49.020 | Level: INFO | Thread: Main | Desc: \r\n"
            "[uninst    defbr]  Uninstalls for user\r\n"
            "[uninst    defbr]  \r\n"
            "[regmisc   defbr]  #:58 | 2011-03-30 12:54:49.025 | Level: WARNING | Thread: Main | Desc: Step\r\n"
            "[regmisc   defbr]  Zeile 1\r\n"
            "[regmisc   defbr]  Zeile 2\r\n"
            "[regmisc   defbr]  Gr\xC3\xBC\xC3\x9F" "e\rx\r\n"
            "[regmisc   defbr]  \r\n");
}

TEST_F(LogFileSndTest, RotationSizeFromTheElementTree) {
  writeFileBytes(at(u"log_NORMAL_setupwincore_a.txt"), "left over from an earlier run\r\n");
  writeFileBytes(at(u"log_NORMAL_setupwincore_b.txt"), "kept\r\n");
  configure(u"nodate=\"true\" rotationsize=\"1300\"");
  auto record = [](int n) { return u"record " + decimal(n) + u" " + std::u16string(290, u'x'); };
  for (int n = 1; n <= 4; ++n) log(record(n), kLevelInfo, u"rot");  // 4: within a second, dropped
  testNow += 1000;
  log(record(5), kLevelInfo, u"rot");
  log(record(6), kLevelInfo, u"rot");
  testNow += 1000;
  log(record(7), kLevelInfo, u"rot");
  shutdownLog();

  ASSERT_EQ(names(root_), (std::vector<std::u16string>{u"log_NORMAL_setupwincore_a.txt",
                                                       u"log_NORMAL_setupwincore_b.txt",
                                                       u"log_NORMAL_setupwincore_c.txt"}));
  std::string a = readFileBytes(at(u"log_NORMAL_setupwincore_a.txt"));
  std::string b = readFileBytes(at(u"log_NORMAL_setupwincore_b.txt"));
  std::string c = readFileBytes(at(u"log_NORMAL_setupwincore_c.txt"));
  EXPECT_TRUE(a.starts_with("[SLogInst  defbr]  #:")) << a;  // truncated, not appended to
  for (const char* text : {"record 1 ", "record 2 ", "record 3 "}) EXPECT_NE(a.find(text), std::string::npos);
  EXPECT_GT(a.size(), 1300u);  // closed only after the record that crossed the size
  for (const std::string* file : {&a, &b, &c}) EXPECT_EQ(file->find("record 4 "), std::string::npos);

  // A rotated file: the record that opened it, then the three banner lines.
  EXPECT_TRUE(b.starts_with("kept\r\n" + utf8(logPrefix(u"rot", u"defbr")) + "#:")) << b;
  std::size_t opener = b.find("record 5 ");
  std::size_t platform = b.find(utf8(logPrefix(u"pinit", u"defbr")) + "Platform:win32_i386_ansi. Version:");
  std::size_t built = b.find("built 2011-03-30 12:54:48 GMT from HEAD");
  std::size_t key = b.find("@#$ Log obfuscation key win32_i386_ansi:setupwincore-1103300.strings $#@");
  std::size_t next = b.find("record 6 ");
  EXPECT_LT(opener, platform);
  EXPECT_LT(platform, built);
  EXPECT_LT(built, key);
  EXPECT_LT(key, next);
  EXPECT_NE(next, std::string::npos);
  EXPECT_NE(c.find("record 7 "), std::string::npos);
  EXPECT_NE(c.find("Platform:win32_i386_ansi"), std::string::npos);
}

TEST_F(LogFileSndTest, CleanupLeavesTenWithTheNewFile) {
  // Oldest first by the segment comparison; created in another order.
  const std::vector<std::u16string> existing = {
      u"log_NORMAL_setupwincore_20110330_125448_999_a.txt",
      u"log_NORMAL_setupwincore_20110330_125448_999_z.txt",
      u"log_NORMAL_setupwincore_20110330_125448_999_aa.txt",
      u"log_NORMAL_setupwincore_20110330_125448_1000_a.txt",
      u"log_NORMAL_setupwincore_20110330_125449_1000_a.txt",
      u"log_NORMAL_setupwincore_20110331_000000_1000_a.txt",
      u"log_NORMAL_setupwincore_20110331_000000_1000_b.txt",
      u"log_NORMAL_setupwincore_20120101_000000_1000_a.txt",
      u"log_NORMAL_setupwincore_20120101_000000_20000_a.txt",
      u"log_NORMAL_setupwincore_20120101_000000_100000_a.txt",
      u"log_NORMAL_setupwincore_20120101_000000_100000_b.txt",
      u"log_NORMAL_setupwincore_20120101_000000_100001_a.txt",
  };
  for (std::size_t i = 0; i < existing.size(); ++i) {
    writeFileBytes(at(existing[(i * 5) % existing.size()]), "old\r\n");
  }
  writeFileBytes(at(u"log_STATISTIC_setupwincore_1_a.txt"), "other prefix\r\n");
  LogCapture capture;
  configure(u"", true);

  std::vector<std::u16string> expected(existing.begin() + 3, existing.end());
  expected.push_back(u"log_NORMAL_setupwincore" +
                     formatDate(processStartTime(), u"_yyyyMMdd_HHmmss_") +
                     decimal(logInstance().creationTime()) + u"_a.txt");
  std::sort(expected.begin(), expected.end(),
            [](const auto& a, const auto& b) { return compareLogFileNames(a, b) < 0; });
  expected.push_back(u"log_STATISTIC_setupwincore_1_a.txt");
  std::vector<std::u16string> found = names(root_);
  std::stable_partition(found.begin(), found.end(),
                        [](const auto& name) { return name.starts_with(u"log_NORMAL_"); });
  EXPECT_EQ(found, expected);
  std::vector<LoggedLine> lines = capture.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], (LoggedLine{kLevelInfo, u"FileMisc", u"",
                                  u"Too many logfiles (12) begins with 'log_NORMAL_setupwincore' "
                                  u"in path '" + FilePath(root_).absoluteText() +
                                      u"'. Deleting oldest."}));
}

TEST_F(LogFileSndTest, MissingLogFolderIsMadeWithEveryLevel) {
  LogFileSettings inside = settings();
  inside.logPath = at(u"logs");
  LogFileSnd* made = nullptr;
  auto destination = makeLogFileSnd(inside, &testClock);
  made = static_cast<LogFileSnd*>(destination.get());
  EXPECT_TRUE(made->hasOpenFile());
  EXPECT_EQ(names(at(u"logs")), std::vector<std::u16string>{u"log_NORMAL_setupwincore_a.txt"});

  inside.logPath = at(u"deeper\\and deeper\\logs");
  EXPECT_TRUE(static_cast<LogFileSnd*>(makeLogFileSnd(inside, &testClock).get())->hasOpenFile());
  EXPECT_EQ(names(at(u"deeper\\and deeper\\logs")),
            std::vector<std::u16string>{u"log_NORMAL_setupwincore_a.txt"});

  // A file where a folder should be: the open fails as the file's own would.
  LogCapture capture;
  writeFileBytes(at(u"plain"), "x");
  inside.logPath = at(u"plain\\logs");
  auto failed = makeLogFileSnd(inside, &testClock);
  EXPECT_FALSE(static_cast<LogFileSnd*>(failed.get())->hasOpenFile());
  EXPECT_EQ(capture.lines(), (std::vector<LoggedLine>{
                                 {kLevelInfo, u"LogFileSnd", u"", u"Could not open file for writing"}}));
}

// Wine cannot make a write fail on demand (a full disk), so these files
// raise what WriteFile gives on one, ERROR_DISK_FULL, when told to; the
// files themselves are real.
class FailingFiles final : public LogFileSystem {
 public:
  class File final : public LogTextFile {
   public:
    File(std::unique_ptr<LogTextFile> real, const bool& failing)
        : real_(std::move(real)), failing_(failing) {}
    void write(std::string_view utf8) override {
      if (failing_) raiseOsError(ERROR_DISK_FULL);
      real_->write(utf8);
    }
    void flush() override { real_->flush(); }
    void close() override { real_->close(); }

   private:
    std::unique_ptr<LogTextFile> real_;
    const bool& failing_;
  };

  std::unique_ptr<LogTextFile> open(const std::u16string& path, bool append) override {
    ++opens;
    return std::make_unique<File>(real_->open(path, append), failing);
  }
  std::vector<std::u16string> list(const std::optional<std::u16string>& folder) override {
    return real_->list(folder);
  }
  std::u16string folderText(const std::optional<std::u16string>& folder) override {
    return real_->folderText(folder);
  }
  bool remove(const std::u16string& path) override { return real_->remove(path); }
  bool makeDirectory(const std::u16string& path) override { return real_->makeDirectory(path); }

  bool failing = false;
  int opens = 0;

 private:
  std::shared_ptr<LogFileSystem> real_ = logFileSystem();
};

TEST_F(LogFileSndTest, WriteFailureIsReportedAndTheFileReopened) {
  auto files = std::make_shared<FailingFiles>();
  LogFileNaming naming;
  naming.instanceName = u"setupwincore";
  naming.directoryPrefix = root_ + u"\\";
  naming.noDate = true;
  LogFileSnd destination(settings(), naming, files, nullptr, &testClock);
  auto record = [](int n) {
    return LogEntry(n, kExampleTime, kLevelInfo, u"Main", u"defbr", u"t", u"", LogMessage(u"r" + decimal(n)));
  };
  LogCapture capture;
  destination.write(record(1));
  files->failing = true;
  destination.write(record(2));
  files->failing = false;
  EXPECT_FALSE(destination.hasOpenFile());
  destination.write(record(3));  // within a second of the last open: dropped
  testNow += 1000;
  destination.write(record(4));
  destination.close();
  destination.close();

  std::u16string written = decimal(static_cast<std::int64_t>(
      fileLayout(record(1)).size() + 2));
  EXPECT_EQ(capture.lines(),
            (std::vector<LoggedLine>{
                {kLevelWarningFlagged, u"LogFileSnd", u"",
                 u"quorvella.J2C12: [112] " + systemMessage(ERROR_DISK_FULL) +
                     u": Send failed after " + written},
                {kLevelInfo, u"LogFileSnd", u"", u"Shutdown"}}));
  EXPECT_EQ(files->opens, 2);
  std::string bytes = readFileBytes(at(u"log_NORMAL_setupwincore.txt"));
  EXPECT_EQ(bytes, utf8(fileLayout(record(1)) + u"\r\n" + fileLayout(record(4)) + u"\r\n"));
  destination.write(record(5));  // closed: nothing more
  EXPECT_EQ(readFileBytes(at(u"log_NORMAL_setupwincore.txt")), bytes);
}

// Records wait in the file's buffer until 10 ms have passed since the last
// flush; one larger than the buffer goes straight through after what waits,
// so the file keeps the records' order.
TEST_F(LogFileSndTest, RecordsWaitForTheFlushAndABigOneGoesThroughInOrder) {
  // A private instance on the test clock: records carry its time.
  NoServerLogInstance instance(nullptr, &testClock);
  LogFileSettings unrotated = settings();
  unrotated.rotationSize = 0;
  instance.replaceFileDestination(makeLogFileSnd(unrotated, &testClock));
  instance.setFileEnabled(true);
  instance.setActive(true);
  auto log = [&](const std::u16string& text) { instance.log(text, {}, kLevelInfo, u"buf"); };
  const std::u16string file = at(u"log_NORMAL_setupwincore.txt");
  const std::u16string big = u"big " + std::u16string(70000, u'\u00e9');
  log(u"flushed 1");  // the first flush
  log(u"held 2");
  std::string bytes = readFileBytes(file);
  EXPECT_NE(bytes.find("flushed 1"), std::string::npos);
  EXPECT_EQ(bytes.find("held 2"), std::string::npos);
  testNow += 10;
  log(u"flushed 3");
  EXPECT_NE(readFileBytes(file).find("flushed 3"), std::string::npos);
  log(u"held 4");
  log(big);
  bytes = readFileBytes(file);
  EXPECT_NE(bytes.find("held 4"), std::string::npos);
  EXPECT_NE(bytes.find(utf8(big)), std::string::npos);
  log(u"held 5");
  EXPECT_EQ(readFileBytes(file).find("held 5"), std::string::npos);
  instance.replaceFileDestination(nullptr);  // closes the file

  bytes = readFileBytes(file);
  std::size_t at = 0;
  for (const std::string& text : {std::string("flushed 1"), std::string("held 2"),
                                  std::string("flushed 3"), std::string("held 4"), utf8(big),
                                  std::string("held 5")}) {
    std::size_t found = bytes.find(text, at);
    ASSERT_NE(found, std::string::npos) << text.substr(0, 20);
    at = found + text.size();
  }
}

}  // namespace
}  // namespace quor::win32
