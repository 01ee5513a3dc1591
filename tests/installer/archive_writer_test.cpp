// writeArchive's order of steps and the user's choices, over the in-memory
// files; tests/installer/windows/archive_writer_win_test.cpp runs the same
// cases against Wine's files (times read back, a real locked file).
#include "installer/archive_writer.h"

#include <gtest/gtest.h>

#include "formats/packed_stream.h"
#include "tests/installer/memory_install_files.h"
#include "installer/payload_archive.h"
#include "support/expect_raises.h"
#include "runtime/log_levels.h"
#include "support/log_capture.h"

namespace quor {
namespace {

using testing::LoggedLine;
using testing::MemoryInstallFiles;

const FilePath kFolder(u"C:\\Q");

std::vector<int> answers;  // the box's answers, front first

int answerBox(const std::u16string&, const std::u16string&, int type) {
  EXPECT_EQ(type, kMbAbortRetryIgnore);
  if (answers.empty()) return kIdAbort;
  const int answer = answers.front();
  answers.erase(answers.begin());
  return answer;
}

class ArchiveWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files.addFolder(kFolder);
    config.messages = {{u"ErrorWritingFile", u"Could not write %1: %2"},
                       {u"InstallDialogCaption", u"Quorvella%1"}};
    setMessageBoxFunction(answerBox);
    answers.clear();
  }
  QuorBuffer threeRecords() {
    QuorBuffer archive;
    appendArchiveRecord(archive, u"a.dll", {1, 2}, 1300886900000);
    appendArchiveRecord(archive, u"empty.txt", {}, 0);
    appendArchiveRecord(archive, u"c.txt", {3}, kNoFileTime);
    return archive;
  }

  MemoryInstallFiles files;
  InstallJournal journal{files};
  InstallConfig config;
};

TEST_F(ArchiveWriterTest, WritesEveryRecordWithItsTimeAndJournalsIt) {
  QuorBuffer archive = threeRecords();
  testing::LogCapture capture;
  EXPECT_TRUE(writeArchive(config, kFolder, archive, journal));
  EXPECT_TRUE(archive.isEmpty());
  EXPECT_EQ(files.find(FilePath(kFolder, u"a.dll"))->content, (Bytes{1, 2}));
  EXPECT_EQ(files.find(FilePath(kFolder, u"a.dll"))->modified, 1300886900000);
  EXPECT_EQ(files.find(FilePath(kFolder, u"empty.txt"))->content, Bytes{});
  EXPECT_EQ(files.find(FilePath(kFolder, u"empty.txt"))->modified, 0);
  EXPECT_EQ(files.find(FilePath(kFolder, u"c.txt"))->modified, -1);  // no time set
  EXPECT_EQ(files.calls(), (std::vector<std::u16string>{
                               u"write C:\\Q\\a.dll", u"time C:\\Q\\a.dll",
                               u"write C:\\Q\\empty.txt", u"time C:\\Q\\empty.txt",
                               u"write C:\\Q\\c.txt"}));
  EXPECT_EQ(journal.paths().size(), 3u);
  EXPECT_EQ(capture.lines().back(), (LoggedLine{kLevelInfo, u"fr", u"", u"Created file C:\\Q\\c.txt"}));
}

TEST_F(ArchiveWriterTest, AnEmptyArchiveWritesNothing) {
  QuorBuffer archive;
  EXPECT_TRUE(writeArchive(config, kFolder, archive, journal));
  EXPECT_TRUE(files.calls().empty());
}

TEST_F(ArchiveWriterTest, IgnoreSkipsTheFileButKeepsItJournaled) {
  files.blockWrites(FilePath(kFolder, u"a.dll"), 1);
  answers = {kIdIgnore};
  QuorBuffer archive = threeRecords();
  testing::LogCapture capture;
  EXPECT_TRUE(writeArchive(config, kFolder, archive, journal));
  EXPECT_EQ(files.find(FilePath(kFolder, u"a.dll")), nullptr);
  EXPECT_NE(files.find(FilePath(kFolder, u"c.txt")), nullptr);
  EXPECT_EQ(journal.paths().front(), FilePath(kFolder, u"a.dll"));
  const std::vector<LoggedLine> lines = capture.lines();
  EXPECT_EQ(lines.at(0).message,
            u"When writing file C:\\Q\\a.dll: quorvella.J2C12: [32] The process cannot access the "
            u"file because it is being used by another process.");
  EXPECT_EQ(lines.at(2).message,
            u"Shows messages box ErrorWritingFile {C:\\Q\\a.dll,[32] The process cannot access the "
            u"file because it is being used by another process.} localized Could not write "
            u"C:\\Q\\a.dll: [32] The process cannot access the file because it is being used by "
            u"another process.");
}

TEST_F(ArchiveWriterTest, RetryWritesTheSameRecordAgainWithoutJournalingItTwice) {
  files.blockWrites(FilePath(kFolder, u"a.dll"), 2);
  answers = {kIdRetry, kIdRetry};
  QuorBuffer archive = threeRecords();
  EXPECT_TRUE(writeArchive(config, kFolder, archive, journal));
  EXPECT_EQ(files.find(FilePath(kFolder, u"a.dll"))->content, (Bytes{1, 2}));
  EXPECT_EQ(journal.paths().size(), 3u);
  EXPECT_EQ(std::count(files.calls().begin(), files.calls().end(), u"write C:\\Q\\a.dll"), 3);
}

TEST_F(ArchiveWriterTest, AbortStopsAtTheFailedRecordsContent) {
  files.blockWrites(FilePath(kFolder, u"empty.txt"), 1);
  answers = {kIdAbort};
  QuorBuffer archive = threeRecords();
  EXPECT_FALSE(writeArchive(config, kFolder, archive, journal));
  EXPECT_EQ(journal.paths().size(), 2u);
  // Left at the start of empty.txt's (empty) content: c.txt's record is next.
  EXPECT_EQ(archive.readString(), u"c.txt");
}

TEST_F(ArchiveWriterTest, ASilentRunAbortsWithoutABox) {
  config.silent = true;
  setMessageBoxFunction(nullptr);
  files.blockWrites(FilePath(kFolder, u"a.dll"), 1);
  QuorBuffer archive = threeRecords();
  EXPECT_FALSE(writeArchive(config, kFolder, archive, journal));
}

TEST_F(ArchiveWriterTest, ADamagedRecordFailsAfterTheEarlierOnesWithNothingOfItWritten) {
  QuorBuffer archive;
  appendArchiveRecord(archive, u"first.txt", {1}, kNoFileTime);
  appendArchiveRecord(archive, u"..\\outside.dll", {2}, kNoFileTime);
  EXPECT_RAISES(writeArchive(config, kFolder, archive, journal), FormatError,
                u"Damaged archive: record 2 (\"..\\outside.dll\") is not a plain file name");
  EXPECT_EQ(files.calls(), (std::vector<std::u16string>{u"write C:\\Q\\first.txt"}));
  EXPECT_EQ(journal.paths().size(), 1u);

  QuorBuffer cut = threeRecords();
  Bytes bytes = cut.readAll();
  bytes.pop_back();  // c.txt's size now claims one byte more than remains
  QuorBuffer shortened{std::move(bytes)};
  MemoryInstallFiles fresh;
  fresh.addFolder(kFolder);
  InstallJournal freshJournal(fresh);
  EXPECT_RAISES(writeArchive(config, kFolder, shortened, freshJournal), EndOfDataError,
                u"Damaged archive: record 3 (\"c.txt\") claims 1 bytes, but only 0 remain");
  EXPECT_NE(fresh.find(FilePath(kFolder, u"empty.txt")), nullptr);
  EXPECT_EQ(fresh.find(FilePath(kFolder, u"c.txt")), nullptr);
  EXPECT_EQ(freshJournal.paths().size(), 2u);
}

TEST_F(ArchiveWriterTest, AWrappedBufferIsAnAssertionFailure) {
  Bytes record = threeRecords().readAll();
  const std::int32_t length = static_cast<std::int32_t>(record.size());
  // The same bytes placed so that a.dll's content wraps round the end of
  // storage: its 21-byte header and first content byte come last.
  constexpr std::int32_t kTail = 22;
  Bytes storage(record.size());
  for (std::int32_t i = 0; i < length; ++i) storage[(i + length - kTail) % length] = record[i];
  QuorBuffer wrapped(std::move(storage), length - kTail, length, 0);
  EXPECT_THROW(writeArchive(config, kFolder, wrapped, journal), AssertionFailure);
  EXPECT_TRUE(files.calls().empty());
}


// ---- an archive inflated as it is written

Bytes pattern(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 251);
  return bytes;
}

// Bytes that deflate cannot shrink, so that the packed input too spans many
// of the reader's 64 KiB pieces.
Bytes noise(std::size_t size, std::uint32_t seed) {
  Bytes bytes(size);
  for (std::uint8_t& byte : bytes) {
    seed = seed * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(seed >> 24);
  }
  return bytes;
}

// Records around the reader's 64 KiB read-ahead: a header split by it, a
// file larger than it, empty files at either end.
struct StreamedRecord {
  const char16_t* name;
  std::size_t size;
};
constexpr StreamedRecord kStreamed[] = {
    {u"empty-first.txt", 0}, {u"a.dll", 65536 - 30}, {u"b.dll", 200000},
    {u"c.txt", 3},           {u"d.zip", 65536},      {u"empty-last.txt", 0},
};

Bytes streamedArchive() {
  QuorBuffer archive;
  std::uint8_t seed = 1;
  for (const StreamedRecord& record : kStreamed) {
    appendArchiveRecord(archive, record.name, pattern(record.size, seed++), 1300886900000);
  }
  return archive.readAll();
}

bool writePacked(const Bytes& packed, const InstallConfig& config, InstallJournal& journal) {
  PackedStreamReader stream(packed, u"archive");
  QuorBuffer window(0);
  ArchiveInput input(window, stream, stream.size());
  return writeArchive(config, kFolder, input, journal);
}

TEST_F(ArchiveWriterTest, AStreamedArchiveWritesWhatTheWholeOneWrites) {
  const Bytes plain = streamedArchive();
  MemoryInstallFiles whole;
  whole.addFolder(kFolder);
  InstallJournal wholeJournal(whole);
  QuorBuffer archive{Bytes(plain)};
  ASSERT_TRUE(writeArchive(config, kFolder, archive, wholeJournal));

  files.blockWrites(FilePath(kFolder, u"b.dll"), 1);
  answers = {kIdRetry};  // the content is still there for the second try
  EXPECT_TRUE(writePacked(packStream(plain), config, journal));
  std::uint8_t seed = 1;
  for (const StreamedRecord& record : kStreamed) {
    const auto* file = files.find(FilePath(kFolder, record.name));
    ASSERT_NE(file, nullptr) << testing::utf8(record.name);
    EXPECT_EQ(file->content, pattern(record.size, seed++)) << testing::utf8(record.name);
  }
  EXPECT_EQ(journal.paths(), wholeJournal.paths());
}

// A write that fails after it took the whole content (a full disk): Retry
// inflates the record again from its start, Ignore goes on past it; either
// way the records after it come out whole and no piece outgrows the fixed
// size, however large the file.
TEST_F(ArchiveWriterTest, AStreamedRecordIsWrittenInPiecesAndInflatedAgainOnRetry) {
  constexpr std::size_t kLarge = 3 * kContentPiece + 12345;
  QuorBuffer archive;
  appendArchiveRecord(archive, u"small.txt", pattern(100, 1), kNoFileTime);
  appendArchiveRecord(archive, u"large.dll", noise(kLarge, 2), kNoFileTime);
  appendArchiveRecord(archive, u"after.txt", pattern(70000, 3), kNoFileTime);
  const Bytes packed = packStream(archive.readAll());
  const FilePath large(kFolder, u"large.dll");
  for (const int answer : {kIdRetry, kIdIgnore}) {
    SCOPED_TRACE(answer);
    MemoryInstallFiles disk;
    disk.addFolder(kFolder);
    InstallJournal freshJournal(disk);
    disk.fillDiskAt(large, 1);
    answers = {answer};
    EXPECT_TRUE(writePacked(packed, config, freshJournal));
    const Bytes expected = noise(kLarge, 2);
    EXPECT_EQ(disk.find(large)->content.size(), answer == kIdRetry ? kLarge : kLarge / 2);
    if (answer == kIdRetry) EXPECT_TRUE(disk.find(large)->content == expected);
    EXPECT_TRUE(disk.find(FilePath(kFolder, u"after.txt"))->content == pattern(70000, 3));
    EXPECT_LE(disk.longestPiece(), kContentPiece);
    EXPECT_EQ(freshJournal.paths().size(), 3u);
  }
}

TEST_F(ArchiveWriterTest, AStreamedArchiveWithABadChecksumStopsBeforeItsLastRecord) {
  Bytes packed = packStream(streamedArchive());
  packed[16] ^= 0x01;
  EXPECT_THROW(writePacked(packed, config, journal), FormatError);
  EXPECT_NE(files.find(FilePath(kFolder, u"b.dll")), nullptr);
  EXPECT_EQ(files.find(FilePath(kFolder, u"empty-last.txt")), nullptr);
}

TEST_F(ArchiveWriterTest, AStreamedRecordClaimingMoreThanRemainsIsRefusedUnwritten) {
  Bytes plain = streamedArchive();
  plain.resize(plain.size() - 1);  // empty-last.txt's size field loses its last byte
  plain.push_back(1);              // ... and claims one byte that is not there
  EXPECT_RAISES(writePacked(packStream(plain), config, journal), EndOfDataError,
                u"Damaged archive: record 6 (\"empty-last.txt\") claims 1 bytes, but only 0 remain");
  EXPECT_EQ(files.find(FilePath(kFolder, u"empty-last.txt")), nullptr);
}

}  // namespace
}  // namespace quor
