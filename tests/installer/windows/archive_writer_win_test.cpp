// writeArchive and the InstallJournal against Wine's real files: times read
// back through GetFileTime, a file held open without sharing for the
// Retry/Ignore/Abort choices, rollback of what was written.
#include "installer/archive_writer.h"

#include <windows.h>

#include <string>

#include "installer/payload_archive.h"
#include "installer/windows/windows_install_files.h"
#include "support/expect_raises.h"
#include "win32/files.h"
#include "win32/shell_folders.h"
#include "win32/wide.h"
#include "win32/test_files.h"

namespace quor {
namespace {

using win32::wide;

constexpr std::int64_t kStoredTime = 1300886900000;  // 2011-03-23 13:28:20 UTC

// These three are globals because the message box function is a plain function and cannot reach
// the fixture. SetUp and TearDown reset them between tests.
HANDLE blocker = INVALID_HANDLE_VALUE;
std::vector<int> answers;
int boxes = 0;

// Answers from the list; a Retry first closes the blocking handle.
int answerBox(const std::u16string&, const std::u16string&, int) {
  ++boxes;
  // With no answers left the box aborts, so an unexpected box ends the write instead of retrying
  // for ever.
  const int answer = answers.empty() ? kIdAbort : answers.front();
  if (!answers.empty()) answers.erase(answers.begin());
  // The handle shares nothing, so without closing it the retried write would fail again.
  if (answer == kIdRetry && blocker != INVALID_HANDLE_VALUE) {
    CloseHandle(blocker);
    blocker = INVALID_HANDLE_VALUE;
  }
  return answer;
}

class ArchiveWriterWinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and the test name keep parallel runs and different tests out of each other's
    // folders.
    root_ = FilePath(win32::tempFolder() + u"quor-archive-" +
                     decimalText(GetCurrentProcessId()) + u"-" + asciiText(test->name()));
    // Two levels below a root that does not exist yet, so makeDirs has three folders to create.
    folder_ = FilePath(root_, u"Quorvella\\Quorvella Streaming Services");
    config_.messages = {{u"ErrorWritingFile", u"Could not write %1: %2"},
                        {u"InstallDialogCaption", u"Quorvella%1"}};
    setMessageBoxFunction(answerBox);
    answers.clear();
    boxes = 0;
  }
  void TearDown() override {
    // Must come before removeTree, because Windows does not delete a file that is held open
    // without sharing.
    if (blocker != INVALID_HANDLE_VALUE) CloseHandle(blocker);
    blocker = INVALID_HANDLE_VALUE;
    quor::testing::removeTree(root_);
  }

  static std::u16string decimalText(unsigned long n) {
    const std::string text = std::to_string(n);
    return std::u16string(text.begin(), text.end());
  }
  // Widens one char at a time, which is right only for ASCII; test names are identifiers.
  static std::u16string asciiText(const char* text) {
    return std::u16string(text, text + std::char_traits<char>::length(text));
  }
  // Joins the two 32-bit halves into one count of 100-nanosecond units. The high half is widened
  // first, because shifting a 32-bit value by 32 bits is undefined.
  static std::uint64_t lastWriteTime(const FilePath& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    EXPECT_TRUE(GetFileAttributesExW(wide(path.text()), GetFileExInfoStandard, &data));
    return (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
           data.ftLastWriteTime.dwLowDateTime;
  }
  // One read of at most 4096 bytes, enough for the records here, which hold two bytes at most. The
  // string is then cut to what was read.
  static std::string contentOf(const FilePath& path) {
    HANDLE file = CreateFileW(wide(path.text()), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << testing::utf8(path.text());
    std::string content(4096, '\0');
    DWORD read = 0;
    ReadFile(file, content.data(), static_cast<DWORD>(content.size()), &read, nullptr);
    CloseHandle(file);
    content.resize(read);
    return content;
  }
  // Share mode 0 makes other opens for writing fail, and CREATE_ALWAYS leaves an empty file. The
  // folder must already exist, so call this after makeDirs.
  void block(const std::u16string& name) {
    blocker = CreateFileW(wide(FilePath(folder_, name).text()), GENERIC_WRITE, 0, nullptr,
                          CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(blocker, INVALID_HANDLE_VALUE);
  }
  // One record with content, one empty and one without a time. The tests depend on this order:
  // they block the first or second and damage the third.
  static QuorBuffer threeRecords() {
    QuorBuffer archive;
    appendArchiveRecord(archive, u"QuorvellaClient.exe", {'M', 'Z'}, kStoredTime);
    appendArchiveRecord(archive, u"sua-1103234-0-marker.txt", {}, kStoredTime);
    appendArchiveRecord(archive, u"eula.rtf", {'{', '}'}, kNoFileTime);
    return archive;
  }
  FilePath at(const std::u16string& name) const { return FilePath(folder_, name); }

  FilePath root_{u"."};
  FilePath folder_{u"."};
  InstallConfig config_;
  // Each test runs in a new fixture, so the journal starts empty. It records folders and files
  // alike.
  InstallJournal journal_{windowsInstallFiles()};
};

TEST_F(ArchiveWriterWinTest, WritesContentAndStoredTimes) {
  ASSERT_TRUE(journal_.makeDirs(folder_));
  // Taken before writing, as the lower bound for the record that carries no time.
  FILETIME before;
  GetSystemTimeAsFileTime(&before);
  QuorBuffer archive = threeRecords();
  ASSERT_TRUE(writeArchive(config_, folder_, archive, journal_));
  EXPECT_EQ(contentOf(at(u"QuorvellaClient.exe")), "MZ");
  EXPECT_EQ(lastWriteTime(at(u"QuorvellaClient.exe")), *fileTimeFromMillis(kStoredTime));
  // The empty record makes an empty file and still sets its time.
  EXPECT_EQ(win32::length(at(u"sua-1103234-0-marker.txt")), 0);
  EXPECT_TRUE(win32::exists(at(u"sua-1103234-0-marker.txt")));
  // FILETIME counts from 1601, which is 11644473600000 ms before 1970: 1300886900000 +
  // 11644473600000 = 12945360500000 ms, times 10000 gives this value. It checks fileTimeFromMillis
  // independently.
  EXPECT_EQ(lastWriteTime(at(u"sua-1103234-0-marker.txt")), 129453605000000000u);
  // No time: the time of writing (allowing for a coarse file-system clock).
  const std::uint64_t start =
      (static_cast<std::uint64_t>(before.dwHighDateTime) << 32) | before.dwLowDateTime;
  // 20000000 units of 100 nanoseconds are two seconds of tolerance.
  EXPECT_GE(lastWriteTime(at(u"eula.rtf")) + 20000000u, start);
  EXPECT_EQ(boxes, 0);
}

// The blocked file stood there before the run wrote anything: it is not the
// run's, so the rollback leaves it (and with it the folders above it).
TEST_F(ArchiveWriterWinTest, IgnoreContinuesAndRollbackRemovesWhatTheRunWrote) {
  ASSERT_TRUE(journal_.makeDirs(folder_));
  block(u"QuorvellaClient.exe");
  answers = {kIdIgnore};
  QuorBuffer archive = threeRecords();
  ASSERT_TRUE(writeArchive(config_, folder_, archive, journal_));
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(win32::length(at(u"QuorvellaClient.exe")), 0);  // left as the failed write left it
  EXPECT_EQ(contentOf(at(u"eula.rtf")), "{}");
  CloseHandle(blocker);
  blocker = INVALID_HANDLE_VALUE;
  journal_.rollback();
  EXPECT_TRUE(win32::exists(at(u"QuorvellaClient.exe")));
  EXPECT_FALSE(win32::exists(at(u"sua-1103234-0-marker.txt")));
  EXPECT_FALSE(win32::exists(at(u"eula.rtf")));
}

TEST_F(ArchiveWriterWinTest, AbortReturnsFalseAtTheBlockedRecord) {
  ASSERT_TRUE(journal_.makeDirs(folder_));
  block(u"sua-1103234-0-marker.txt");
  answers = {kIdAbort};
  QuorBuffer archive = threeRecords();
  EXPECT_FALSE(writeArchive(config_, folder_, archive, journal_));
  EXPECT_EQ(boxes, 1);
  EXPECT_FALSE(win32::exists(at(u"eula.rtf")));
  // The aborted record has been consumed completely, so the next string in the buffer is the name
  // of the third.
  EXPECT_EQ(archive.readString(), u"eula.rtf");
}

TEST_F(ArchiveWriterWinTest, RetrySucceedsOnceTheBlockingHandleIsClosed) {
  ASSERT_TRUE(journal_.makeDirs(folder_));
  block(u"QuorvellaClient.exe");
  answers = {kIdRetry};
  QuorBuffer archive = threeRecords();
  ASSERT_TRUE(writeArchive(config_, folder_, archive, journal_));
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(contentOf(at(u"QuorvellaClient.exe")), "MZ");
  EXPECT_EQ(lastWriteTime(at(u"QuorvellaClient.exe")), *fileTimeFromMillis(kStoredTime));
  // The second attempt at a file does not add its path again.
  EXPECT_EQ(journal_.paths().size(), 6u);  // three folders and three files, once each
}

TEST_F(ArchiveWriterWinTest, DamagedRecordsFailAfterTheEarlierOnesWithNothingOutside) {
  ASSERT_TRUE(journal_.makeDirs(folder_));
  Bytes bytes = threeRecords().readAll();
  // The content of eula.rtf is two bytes, so one remains. The size is checked before the file is
  // created, which is why it does not exist afterwards.
  bytes.pop_back();  // the last size claims one byte more than remains
  QuorBuffer cut{std::move(bytes)};
  EXPECT_RAISES(writeArchive(config_, folder_, cut, journal_), EndOfDataError,
                u"Damaged archive: record 3 (\"eula.rtf\") claims 2 bytes, but only 1 remain");
  EXPECT_TRUE(win32::exists(at(u"sua-1103234-0-marker.txt")));
  EXPECT_FALSE(win32::exists(at(u"eula.rtf")));

  QuorBuffer unsafe;
  // Relative to folder_ this name leads one level up, to the path checked below. The record is
  // refused before anything is written there.
  appendArchiveRecord(unsafe, u"..\\outside.dll", {1}, kNoFileTime);
  EXPECT_THROW(writeArchive(config_, folder_, unsafe, journal_), FormatError);
  EXPECT_FALSE(win32::exists(FilePath(root_, u"Quorvella\\outside.dll")));
}

TEST_F(ArchiveWriterWinTest, MakeDirsAndRollbackKeepWhatWasThereBefore) {
  ASSERT_TRUE(win32::makeDirectory(root_));
  const FilePath existing(root_, u"Quorvella");
  ASSERT_TRUE(win32::makeDirectory(existing));
  ASSERT_TRUE(journal_.makeDirs(folder_));
  // The root and the vendor folder existed already, so only the innermost folder is recorded for
  // removal.
  EXPECT_EQ(journal_.paths(), std::vector<FilePath>{folder_});
  const FilePath plain(root_, u"plain.txt");
  QuorBuffer one;
  appendArchiveRecord(one, u"plain.txt", {1}, kNoFileTime);
  ASSERT_TRUE(writeArchive(config_, root_, one, journal_));
  // A file in the place of the folder, or of one of its parents, makes makeDirs return false.
  EXPECT_FALSE(journal_.makeDirs(plain));
  EXPECT_FALSE(journal_.makeDirs(FilePath(plain, u"below")));
  // Removes the new folder and the written file, but not the vendor folder, which the journal did
  // not create.
  journal_.rollback();
  EXPECT_FALSE(win32::exists(folder_));
  EXPECT_FALSE(win32::exists(plain));
  EXPECT_TRUE(win32::isDirectory(existing));
}

}  // namespace
}  // namespace quor
