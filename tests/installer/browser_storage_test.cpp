#include "installer/browser_storage.h"

#include <gtest/gtest.h>

#include "formats/charsets.h"
#include "formats/xml_reader.h"
#include "formats/xml_writer.h"
#include "runtime/log_levels.h"
#include "runtime/text.h"
#include "support/expect_raises.h"
#include "support/log_capture.h"

namespace quor {
namespace {

using testing::LoggedLine;
using testing::utf8;

constexpr std::int64_t kNow = 1'700'000'000'000;
constexpr std::int64_t kCutoff = kNow - 86'400'000;
constexpr std::int64_t kHour = 3'600'000;

std::u16string recordName(std::int64_t timestamp, std::u16string_view id) {
  return u"quoreula_" + decimal(timestamp) + u"_" + std::u16string(id) + u".sol";
}

TEST(FlashRecordTest, FreshRecordsGiveTheirIdAndExpiredOnesNothing) {
  struct Case {
    const char* name;
    std::u16string recordName;
    std::optional<std::u16string> id;
  };
  const Case cases[] = {
      {"an hour old", recordName(kNow - kHour, u"1004130.en"), u"1004130.en"},
      {"two days old", recordName(kNow - 48 * kHour, u"1004130.en"), std::nullopt},
      {"exactly at the cutoff", recordName(kCutoff, u"1004130.en"), std::nullopt},
      {"just after it", recordName(kCutoff + 1, u"1004130.en"), u"1004130.en"},
      {"id with underscores", recordName(kNow, u"a_b"), u"a_b"},
      {"empty id", recordName(kNow, u""), u""},
      {"any extension", u"quoreula_" + decimal(kNow) + u"_x.txt", u"x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(flashRecordId(c.recordName, kCutoff, u"C:\\r\\f"), c.id) << c.name;
  }
}

TEST(FlashRecordTest, LogsWhereAFreshRecordWasFound) {
  testing::LogCapture capture;
  flashRecordId(recordName(kNow, u"1004130.en"), kCutoff, u"C:\\s\\r\\quoreula_x");
  flashRecordId(recordName(kNow - 48 * kHour, u"1004130.en"), kCutoff, u"C:\\old");
  EXPECT_EQ(capture.lines(), (std::vector<LoggedLine>{
                                 {kLevelInfo, u"flashcook", u"",
                                  u"Found eula version (1004130.en) in C:\\s\\r\\quoreula_x"}}));
}

TEST(FlashRecordTest, MalformedNamesAreLoggedAndGiveNothing) {
  // Too short for the extension, or without the '_' before the id: the
  // layout would cut beyond the text, so these are format errors too.
  const std::u16string names[] = {
      u"quoreula_",         u"quoreula___",     u"quorEula_1_x.sol", u"xquoreula_1_x.sol",
      u"quoreula_x",        u"quoreula_12",     u"quoreula_123.sol", u"quoreula_1_",
      u"1300000000000#",
  };
  for (const std::u16string& name : names) {
    testing::LogCapture capture;
    EXPECT_EQ(flashRecordId(name, kCutoff, u"p"), std::nullopt) << utf8(name);
    EXPECT_EQ(capture.lines(),
              (std::vector<LoggedLine>{
                  {kLevelInfo, u"flashcook", u"", u"Flash cookie file format error: " + name}}))
        << utf8(name);
  }
}

TEST(FlashRecordTest, ABadTimestampIsLoggedUnderItsOwnTag) {
  testing::LogCapture capture;
  EXPECT_EQ(flashRecordId(u"quoreula_soon_1004130.en.sol", kCutoff, u"p"), std::nullopt);
  EXPECT_EQ(flashRecordId(u"quoreula__1004130.en.sol", kCutoff, u"p"), std::nullopt);
  ASSERT_EQ(capture.lines().size(), 2u);
  for (const LoggedLine& line : capture.lines()) {
    EXPECT_EQ(line.tag, u"FlashCook");
    EXPECT_TRUE(line.message.starts_with(u"Flash cookie file format error: ")) << utf8(line.message);
  }
  EXPECT_NE(capture.lines()[0].message.find(u"soon"), std::u16string::npos);
}

TEST(FlashRecordTest, CandidatesAndGluedFolders) {
  struct Case {
    std::u16string_view name;
    bool candidate;
    bool glued;
  };
  const Case cases[] = {
      {u"quoreula_1_x.sol", true, false},
      {u"quoreula_1300000000000#", true, true},
      {u"abc#", true, true},
      {u"a#b#", false, true},
      {u"#", true, true},
      {u"quoreula", false, false},
      {u"other.sol", false, false},
      {u"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isFlashRecordCandidate(c.name), c.candidate) << utf8(std::u16string(c.name));
    EXPECT_EQ(isGluedFolderName(c.name), c.glued) << utf8(std::u16string(c.name));
  }
}

TEST(FlashRecordTest, DefaultsNameTheVendorsPage) {
  EXPECT_EQ(defaultFlashDomainAndPath(), vendorWebHost() + u"/plugin/autoinstall/quoreula.swf");
  EXPECT_EQ(defaultSilverlightDomain(), vendorWebHost());
  EXPECT_FALSE(vendorWebHost().empty());
}

TEST(PathInsideTest, LookupsStayInTheirFolder) {
  const FilePath folder(u"C:\\Users\\u\\AppData\\Roaming\\Macromedia\\x");
  struct Case {
    std::u16string_view relative;
    std::optional<std::u16string> text;
  };
  const Case cases[] = {
      {u"www.quorvella.example/plugin/autoinstall/quoreula.swf",
       folder.text() + u"\\www.quorvella.example\\plugin\\autoinstall\\quoreula.swf"},
      {u"a/../b", folder.text() + u"\\b"},
      {u"", folder.text()},
      {u"C:\\abs", folder.text() + u"\\abs"},
      {u"..", std::nullopt},
      {u"../x", std::nullopt},
      {u"a/../../x", std::nullopt},
      {u"\\..\\..\\Windows", std::nullopt},
      {u"//:..//", std::nullopt},  // climbs out only once joined
  };
  for (const Case& c : cases) {
    const auto inside = pathInside(folder, c.relative);
    EXPECT_EQ(inside ? std::optional(inside->text()) : std::nullopt, c.text)
        << utf8(std::u16string(c.relative));
  }
}

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(SilverlightSiteTest, KeysAreLowerCasedAndOtherwiseExact) {
  EXPECT_EQ(silverlightSiteKey(bytesOf("HTTP://WWW.Quorvella.Example")),
            u"http://www.quorvella.example");
  EXPECT_EQ(silverlightSiteKeyFor(u"WWW.Quorvella.EXAMPLE"), u"http://www.quorvella.example");
  // A line break is part of the site, so such a file names no domain.
  EXPECT_EQ(silverlightSiteKey(bytesOf("http://www.quorvella.example\r\n")),
            u"http://www.quorvella.example\r\n");
  EXPECT_EQ(silverlightSiteKey(bytesOf("http://\xC3\x89t\xFF")), u"http://\u00e9t\uFFFD");
  EXPECT_TRUE(isSilverlightSiteFileName(u"ID.Dat"));
  EXPECT_FALSE(isSilverlightSiteFileName(u"id.dat.bak"));
}

TEST(SilverlightSiteTest, OnlyKeysThatCanNameASiteAreKept) {
  EXPECT_TRUE(isSiteKeyWorthKeeping(silverlightSiteKeyFor(u"www.quorvella.example")));
  EXPECT_TRUE(isSiteKeyWorthKeeping(u"http://"));
  EXPECT_FALSE(isSiteKeyWorthKeeping(u""));
  EXPECT_FALSE(isSiteKeyWorthKeeping(u"https://www.quorvella.example"));
  EXPECT_FALSE(isSiteKeyWorthKeeping(std::u16string(70000, u'x')));
}

// The first refusal of either bound ends that part of the walk with one
// WARNING, under the tag of the reader that met it; the other bound still
// serves, and a later refusal logs nothing more.
TEST(StorageBudgetTest, EachBoundRefusesOnItsOwnAndTheFirstRefusalLogsOnce) {
  const std::u16string opening = u"The browser storage holds more than we look at; we stopped after ";
  {
    testing::LogCapture capture;
    StorageBudget budget(3, 1000);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(budget.takeEntry(u"flashcook"));
    EXPECT_TRUE(capture.lines().empty());  // exactly the bound: nothing passed over yet
    EXPECT_FALSE(budget.takeEntry(u"silvercook"));
    EXPECT_FALSE(budget.takeEntry(u"flashcook"));
    EXPECT_TRUE(budget.mayRead(u"silvercook"));
    budget.spendBytes(1000);
    EXPECT_FALSE(budget.mayRead(u"silvercook"));
    EXPECT_EQ(capture.lines(),
              (std::vector<testing::LoggedLine>{
                  {kLevelWarning, u"silvercook", u"",
                   opening + u"3 files and folders and pass the rest over"}}));
  }
  {
    testing::LogCapture capture;
    StorageBudget budget(100, 1000);
    budget.spendBytes(999);
    EXPECT_TRUE(budget.mayRead(u"silvercook"));
    budget.spendBytes(1);
    EXPECT_FALSE(budget.mayRead(u"silvercook"));
    EXPECT_TRUE(budget.takeEntry(u"flashcook"));
    EXPECT_EQ(capture.lines(),
              (std::vector<testing::LoggedLine>{
                  {kLevelWarning, u"silvercook", u"",
                   opening + u"1000 bytes read and pass the rest over"}}));
  }
}

SilverlightRecord recordOf(std::string_view xml) {
  QuorBuffer buffer(bytesOf(xml));
  return readSilverlightRecord(buffer);
}

TEST(SilverlightRecordTest, ReadsVersionAndTimestamp) {
  const SilverlightRecord record =
      recordOf("<?xml version=\"1.0\"?><eula version=\"1004130.en\" timestamp=\"1700000000000\"/>");
  EXPECT_EQ(record.version, u"1004130.en");
  EXPECT_EQ(record.timestamp, 1'700'000'000'000);
  EXPECT_EQ(recordOf("<any timestamp='-5' version=''><child/></any>").timestamp, -5);
}

TEST(SilverlightRecordTest, MalformedRecordsAreFormatErrors) {
  const std::string_view documents[] = {
      "<eula timestamp=\"1700000000000\"/>",
      "<eula version=\"1004130.en\"/>",
      "<eula version=\"1004130.en\" timestamp=\"\"/>",
      "<eula version=\"1004130.en\" timestamp=\"1.7e12\"/>",
      "<eula version=\"1004130.en\" timestamp=\"99999999999999999999\"/>",
      "<eula version=\"1004130.en\"",
      "",
  };
  for (std::string_view document : documents) {
    bool raised = false;
    try {
      recordOf(document);
    } catch (const FormatError&) {
      raised = true;
    }
    EXPECT_TRUE(raised) << document;
  }
}

TEST(ParseDecimalLongTest, SignAndDigitsOnly) {
  struct Good {
    std::u16string_view text;
    std::int64_t value;
  };
  const Good good[] = {
      {u"0", 0},
      {u"+17", 17},
      {u"-17", -17},
      {u"0001", 1},
      {u"9223372036854775807", INT64_MAX},
      {u"-9223372036854775808", INT64_MIN},
  };
  for (const Good& g : good) EXPECT_EQ(parseDecimalLong(g.text), g.value);
  EXPECT_RAISES(parseDecimalLong(u""), FormatError, u"Not a decimal number: ''");
  EXPECT_RAISES(parseDecimalLong(u"-"), FormatError, u"Not a decimal number: '-'");
  EXPECT_RAISES(parseDecimalLong(u" 1"), FormatError, u"Not a decimal number: ' 1'");
  EXPECT_RAISES(parseDecimalLong(u"1K"), FormatError, u"Not a decimal number: '1K'");
  EXPECT_RAISES(parseDecimalLong(u"9223372036854775808"), FormatError,
                u"Decimal number beyond 64 bits: '9223372036854775808'");
  EXPECT_RAISES(parseDecimalLong(u"-9223372036854775809"), FormatError,
                u"Decimal number beyond 64 bits: '-9223372036854775809'");
}

TEST(StorageChecksTest, ChecksInDocumentOrderOtherKindsLeftOut) {
  const auto configuration = parseXmlString(
      u"<whatever><check kind='silver' domain='Sub.Quorvella.Example'/><check kind='other' "
      u"directory='x'/><check directory='no kind'/><check kind='fsc' "
      u"directory='host/p/quoreula.swf'/><note kind='fsc' directory='not a check'/><check "
      u"kind='fsc'/><check kind='silver'/></whatever>");
  const std::vector<StorageCheck> checks = storageChecks(*configuration);
  ASSERT_EQ(checks.size(), 4u);
  EXPECT_EQ(checks[0].kind, StorageCheck::Kind::Silverlight);
  EXPECT_EQ(checks[0].location, u"Sub.Quorvella.Example");
  EXPECT_EQ(checks[1].kind, StorageCheck::Kind::Flash);
  EXPECT_EQ(checks[1].location, u"host/p/quoreula.swf");
  EXPECT_EQ(checks[2].location, std::nullopt);
  EXPECT_EQ(missingLocationText(checks[2]),
            u"No directory attribute in flash cookie node " + toCompactXml(*checks[2].node));
  EXPECT_EQ(checks[3].kind, StorageCheck::Kind::Silverlight);
  EXPECT_EQ(missingLocationText(checks[3]),
            u"No domain attribute in silverlight cookie node " + toCompactXml(*checks[3].node));
}

}  // namespace
}  // namespace quor
