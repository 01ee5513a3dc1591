#include "installer/payload_archive.h"

#include <gtest/gtest.h>

#include "formats/charsets.h"
#include "support/expect_raises.h"

namespace quor {
namespace {

Bytes archiveOf(std::u16string_view name, const Bytes& content, std::int64_t time) {
  QuorBuffer archive;
  appendArchiveRecord(archive, name, content, time);
  return archive.readAll();
}

TEST(PayloadArchiveTest, PlainFileNames) {
  for (std::u16string_view name : {u"QuorvellaClient.exe", u"sua-1103234-0-module.xml",
                                   u"eula.rtf", u"a b.txt", u".settings", u"x..y", u"a.b.c"}) {
    EXPECT_TRUE(isPlainFileName(name)) << testing::utf8(std::u16string(name));
  }
  const std::u16string withNul(u"a\0b", 3);
  for (std::u16string_view name :
       {std::u16string_view(u""), std::u16string_view(u"."), std::u16string_view(u".."),
        std::u16string_view(u"..."), std::u16string_view(u". ."), std::u16string_view(u".. "),
        std::u16string_view(u"a\\b"), std::u16string_view(u"a/b"), std::u16string_view(u"..\\x"),
        std::u16string_view(u"\\x"), std::u16string_view(u"/x"), std::u16string_view(u"C:x"),
        std::u16string_view(u"C:\\x"), std::u16string_view(u"\\\\host\\share\\x"),
        std::u16string_view(u"x:stream"), std::u16string_view(withNul),
        std::u16string_view(u"lib*.dll"), std::u16string_view(u"a?b"), std::u16string_view(u"a\"b"),
        std::u16string_view(u"a<b"), std::u16string_view(u"a>b"), std::u16string_view(u"a|b"),
        std::u16string_view(u"sua\r1103234"), std::u16string_view(u"tab\tname"),
        // Windows drops trailing dots and blanks: another file's name.
        std::u16string_view(u"setup.cfg."), std::u16string_view(u"x "),
        std::u16string_view(u"a. "), std::u16string_view(u"a\\..\\..\\b"),
        std::u16string_view(u"C:\\Windows\\x.dll"), std::u16string_view(u"sub/x")}) {
    EXPECT_FALSE(isPlainFileName(name)) << testing::utf8(std::u16string(name));
  }
}

TEST(PayloadArchiveTest, RecordLayoutIsBigEndianNameTimeSizeContent) {
  EXPECT_EQ(archiveOf(u"ab", {7, 8}, 0x0102030405060708),
            (Bytes{0, 0, 0, 2, 'a', 'b', 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 2, 7, 8}));
}

TEST(PayloadArchiveTest, ReadsBackWhatWasAppended) {
  QuorBuffer archive;
  appendArchiveRecord(archive, u"QuorvellaClient.exe", {1, 2, 3}, 1300886900000);
  appendArchiveRecord(archive, u"sua-1103234-0-marker.txt", {}, kNoFileTime);
  appendArchiveRecord(archive, u"\u00e9t\u00e9.txt", {9}, 0);
  const std::vector<ArchiveRecord> records = readArchive(archive);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].header.name, u"QuorvellaClient.exe");
  EXPECT_EQ(records[0].header.time, 1300886900000);
  EXPECT_EQ(records[0].content, (Bytes{1, 2, 3}));
  EXPECT_EQ(records[1].header.time, kNoFileTime);
  EXPECT_EQ(records[1].header.size, 0);
  EXPECT_EQ(records[2].header.name, u"\u00e9t\u00e9.txt");
  EXPECT_TRUE(archive.isEmpty());
}

TEST(PayloadArchiveTest, DamagedRecordsNameTheRecord) {
  QuorBuffer unsafe;
  appendArchiveRecord(unsafe, u"ok.txt", {1}, 0);
  appendArchiveRecord(unsafe, u"..\\evil.dll", {1}, 0);
  EXPECT_RAISES(readArchive(unsafe), FormatError,
                u"Damaged archive: record 2 (\"..\\evil.dll\") is not a plain file name");

  Bytes longer = archiveOf(u"a", {1, 2}, 0);
  longer.pop_back();  // the size now claims one byte more than remains
  QuorBuffer cut{Bytes(longer)};
  EXPECT_RAISES(readArchive(cut), EndOfDataError,
                u"Damaged archive: record 1 (\"a\") claims 2 bytes, but only 1 remain");

  Bytes negative = archiveOf(u"a", {}, 0);
  negative[negative.size() - 4] = 0xff;
  QuorBuffer minus{Bytes(negative)};
  EXPECT_RAISES(readArchive(minus), EndOfDataError,
                u"Damaged archive: record 1 (\"a\") has the size -16777216");
}

TEST(PayloadArchiveTest, EveryCutOfARecordFailsWithEndOfData) {
  const Bytes whole = archiveOf(u"file.bin", {1, 2, 3, 4}, 1300886900000);
  for (std::size_t length = 1; length < whole.size(); ++length) {
    QuorBuffer cut{Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length))};
    EXPECT_THROW(readArchive(cut), EndOfDataError) << "cut at " << length;
  }
}

TEST(PayloadArchiveTest, ExtraArchiveHoldsTheAgreementAndTheGroupFile) {
  QuorBuffer plain = makeExtraArchive(u"{\\rtf1 \\u1234?}", u"");
  std::vector<ArchiveRecord> records = readArchive(plain);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].header.name, u"eula.rtf");
  EXPECT_EQ(records[0].header.time, kNoFileTime);
  EXPECT_EQ(records[0].content, encodeUtf8(u"{\\rtf1 \\u1234?}"));

  QuorBuffer grouped = makeExtraArchive(u"x", u"INT");
  records = readArchive(grouped);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].header.name, u"quorlauncher-global.txt");
  EXPECT_EQ(records[1].header.time, kNoFileTime);
  EXPECT_EQ(records[1].content, (Bytes{0xef, 0xbb, 0xbf, 'g', 'r', 'o', 'u', 'p', ':', 'I', 'N',
                                       'T', '\r', '\n'}));
}

TEST(PayloadArchiveTest, FileTimes) {
  // 2011-03-23 13:28:20 UTC.
  EXPECT_EQ(fileTimeFromMillis(1300886900000), 129453605000000000u);
  EXPECT_EQ(fileTimeFromMillis(0), 116444736000000000u);
  EXPECT_EQ(fileTimeFromMillis(-11644473600000), 0u);
  EXPECT_EQ(fileTimeFromMillis(-11644473600001), std::nullopt);
  EXPECT_EQ(fileTimeFromMillis(INT64_MAX / 10000 - 11644473600000), 922337203685477000u * 10);
  EXPECT_EQ(fileTimeFromMillis(INT64_MAX), std::nullopt);
}

}  // namespace
}  // namespace quor
