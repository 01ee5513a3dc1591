// The browser-storage lookup against real folders of the Wine user: Flash
// shared objects below the roaming application-data folder, Silverlight's
// isolated storage below the local one. Each test builds its records there
// and removes both store folders before and after.
#include "installer/windows/browser_storage_walk.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string_view>

#include "formats/xml_reader.h"
#include "installer/browser_storage.h"
#include "runtime/log_levels.h"
#include "runtime/text.h"
#include "runtime/wall_clock.h"
#include "support/expect_raises.h"
#include "support/log_capture.h"
#include "win32/shell_folders.h"

namespace quor {
namespace {

using testing::LoggedLine;
using testing::utf8;
namespace fs = std::filesystem;

// Timestamps are in milliseconds. The tests treat records one hour old as fresh and those of 25,
// 30 and 48 hours as expired.
constexpr std::int64_t kHour = 3'600'000;

// wchar_t has 16 bits on Windows, so the units can be copied one by one and surrogate pairs
// survive.
fs::path pathOf(const std::u16string& text) {
  return fs::path(std::wstring(text.begin(), text.end()));
}

std::u16string folder(int csidl) {
  const std::optional<std::u16string> path = win32::folderPath(csidl, 0, 0);
  EXPECT_TRUE(path);
  return FilePath(path.value_or(u"C:\\")).text();
}

// Creates missing parent folders first. Binary mode keeps line breaks as given, and empty bytes
// still leave an empty file.
void writeFile(const std::u16string& path, std::string_view bytes) {
  fs::create_directories(pathOf(path).parent_path());
  std::ofstream out(pathOf(path), std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void makeFolder(const std::u16string& path) { fs::create_directories(pathOf(path)); }

// The id contains a dot of its own, as in quoreula_1300886900000_1004130.en.sol, so the suffix to
// strip is .sol and not everything after the first dot.
std::u16string flashName(std::int64_t timestamp, std::u16string_view id) {
  return u"quoreula_" + decimal(timestamp) + u"_" + std::u16string(id) + u".sol";
}

std::string silverlightXml(std::u16string_view version, std::int64_t timestamp) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><eula version=\"" +
         encodeUtf8String(version) + "\" timestamp=\"" + encodeUtf8String(decimal(timestamp)) +
         "\"/>";
}

class BrowserStorageTest : public ::testing::Test {
 protected:
  void SetUp() override { removeStores(); }
  void TearDown() override { removeStores(); }

  void removeStores() {
    // With an error code remove_all does not throw, so cleaning up goes on whatever happens to the
    // first store.
    std::error_code ignored;
    fs::remove_all(pathOf(flashRoot()), ignored);
    fs::remove_all(pathOf(silverlightRoot()), ignored);
  }

  std::u16string flashRoot() const {
    return appData_ + u"\\Macromedia\\Flash Player\\#SharedObjects";
  }
  std::u16string silverlightRoot() const { return localAppData_ + u"\\Microsoft\\Silverlight\\is"; }
  // The default page's folder in a random folder.
  std::u16string flashPage(std::u16string_view random) const {
    // quoreula.swf is a folder here: Flash Player keeps shared objects below a path that ends in
    // the name of the movie.
    return flashRoot() + u"\\" + std::u16string(random) + u"\\" + vendorWebHost() +
           u"\\plugin\\autoinstall\\quoreula.swf";
  }
  // A site folder with its id.dat.
  std::u16string silverlightSite(std::u16string_view relative, std::string_view idText) const {
    // id.dat holds the site's address and lies in the folder whose subfolders hold the records.
    // The returned path is where a test adds them.
    const std::u16string site = silverlightRoot() + u"\\" + std::u16string(relative);
    writeFile(site + u"\\id.dat", idText);
    return site;
  }

  // Read once per test, so the names written and the names expected later carry the same
  // timestamp.
  const std::int64_t now_ = currentMillis();
  const std::u16string appData_ = folder(0x1A);       // CSIDL_APPDATA
  const std::u16string localAppData_ = folder(0x1C);  // CSIDL_LOCAL_APPDATA
};

TEST_F(BrowserStorageTest, NothingInstalledGivesNothingAndTriesBoth) {
  testing::LogCapture capture;
  // Without a configuration both stores are opened first, then the default page and the default
  // domain are tried. Missing folders are logged and do not throw.
  EXPECT_TRUE(findPreacceptedEulas(0, nullptr).empty());
  EXPECT_EQ(capture.lines(),
            (std::vector<LoggedLine>{
                {kLevelInfo, u"flashcook", u"", u"No random code dir found."},
                {kLevelInfo, u"silvercook", u"", u"Found dir: " + silverlightRoot() + u" exists:false"},
                {kLevelInfo, u"flashcook", u"",
                 u"Trying domainAndPath: " + vendorWebHost() + u"/plugin/autoinstall/quoreula.swf"},
                {kLevelInfo, u"silvercook", u"", u"Trying domain: " + vendorWebHost()}}));
}

TEST_F(BrowserStorageTest, FreshFlashRecordAmongExpiredAndMalformedOnes) {
  const std::u16string page = flashPage(u"K3Q7Z2PA");
  // Five files compete: this one has expired, the next has no number as its timestamp, the third
  // lacks parts, the fourth has another prefix, and only the last is valid and fresh.
  writeFile(page + u"\\" + flashName(now_ - 48 * kHour, u"0810240.de"), "");
  writeFile(page + u"\\quoreula_soon_1004130.es.sol", "");
  writeFile(page + u"\\quoreula_x", "");
  writeFile(page + u"\\settings.sol", "");
  writeFile(page + u"\\" + flashName(now_ - kHour, u"1004130.en"), "");
  // A random folder without the page counts as part of the store, and the search has to pass over
  // it.
  makeFolder(flashRoot() + u"\\EMPTYRND");
  testing::LogCapture capture;
  const FlashStore store = openFlashStore(0);
  EXPECT_EQ(store.randomFolders.size(), 2u);
  EXPECT_EQ(findFlashRecord(store, defaultFlashDomainAndPath()),
            (PreacceptedEula{u"1004130.en", u"installerflashcookie"}));
  const std::vector<LoggedLine> lines = capture.lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_TRUE(lines[0].message.starts_with(u"Found random dir: {")) << utf8(lines[0].message);
  // The message lists both random folders; searching for one of them leaves their order open.
  EXPECT_NE(lines[0].message.find(flashRoot() + u"\\K3Q7Z2PA"), std::u16string::npos);
  EXPECT_EQ(lines.back().message, u"Found eula version (1004130.en) in " + page + u"\\" +
                                      flashName(now_ - kHour, u"1004130.en"));
  // A name that is no candidate is never parsed.
  for (const LoggedLine& line : lines) {
    EXPECT_EQ(line.message.find(u"settings.sol"), std::u16string::npos);
  }
}

TEST_F(BrowserStorageTest, OnlyExpiredFlashRecordsGiveNothing) {
  writeFile(flashPage(u"R1") + u"\\" + flashName(now_ - 25 * kHour, u"1004130.en"), "");
  EXPECT_EQ(findFlashRecord(openFlashStore(0), defaultFlashDomainAndPath()), std::nullopt);
}

TEST_F(BrowserStorageTest, GluedNamesAreJoinedFromNestedFolders) {
  const std::u16string page = flashPage(u"R1");
  const std::u16string timestamp = decimal(now_ - kHour);
  // The # at the end of a folder name says that the record's name continues inside. Without it the
  // parts join to quoreula_, the timestamp and _1004130.en.sol.
  writeFile(page + u"\\quoreula_" + timestamp + u"#\\_1004130.en.sol", "");
  testing::LogCapture capture;
  EXPECT_EQ(findFlashRecord(openFlashStore(0), defaultFlashDomainAndPath()),
            (PreacceptedEula{u"1004130.en", u"installerflashcookie"}));
  const std::vector<LoggedLine> lines = capture.lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[2].message, u"Flash cookie glueing back string: 'quoreula_" + timestamp +
                                  u"' (added quoreula_" + timestamp + u")");
  EXPECT_EQ(lines[3].message, u"Flash cookie glueing back string finished: 'quoreula_" +
                                  timestamp + u"_1004130.en.sol' ");
  // The path logged as the place of the record is the outer folder with its #, not the file inside
  // it.
  EXPECT_EQ(lines[4].message,
            u"Found eula version (1004130.en) in " + page + u"\\quoreula_" + timestamp + u"#");
}

TEST_F(BrowserStorageTest, NameGluedOverSeveralFoldersOrEndingEmpty) {
  const std::u16string page = flashPage(u"R1");
  const std::u16string timestamp = decimal(now_ - kHour);
  // Split inside the timestamp, then inside the id.
  writeFile(page + u"\\quoreula_" + timestamp.substr(0, 5) + u"#\\" + timestamp.substr(5) +
                u"_100#\\4130.en.sol",
            "");
  EXPECT_EQ(findFlashRecord(openFlashStore(0), defaultFlashDomainAndPath()),
            (PreacceptedEula{u"1004130.en", u"installerflashcookie"}));

  // Without this the record written above would be found again.
  removeStores();
  // The folder promises a continuation but is empty. The joined name then has no id, which is
  // logged as a format error and gives no record.
  makeFolder(flashPage(u"R1") + u"\\quoreula_" + timestamp + u"#");
  testing::LogCapture capture;
  EXPECT_EQ(findFlashRecord(openFlashStore(0), defaultFlashDomainAndPath()), std::nullopt);
  EXPECT_EQ(capture.lines().back().message,
            u"Flash cookie file format error: quoreula_" + timestamp);
}

TEST_F(BrowserStorageTest, SilverlightRecordBesideTheMatchingSite) {
  // The site text is compared lower-cased; one with a line break matches nothing.
  const std::u16string site =
      silverlightSite(u"a1\\b2\\s\\site1", "HTTP://" + encodeUtf8String(vendorWebHost()));
  // Expired, so the search has to go on to the next subfolder.
  writeFile(site + u"\\f1\\quoreula.xml", silverlightXml(u"0810240.de", now_ - 30 * kHour));
  writeFile(site + u"\\f2\\quoreula.xml", silverlightXml(u"1004130.en", now_ - kHour));
  // The newest timestamp of this site, but the file has another name and is not considered.
  writeFile(site + u"\\f3\\other.xml", silverlightXml(u"1004130.es", now_));
  const std::u16string other = silverlightSite(
      u"a1\\b2\\s\\site2", "http://" + encodeUtf8String(vendorWebHost()) + "\r\n");
  writeFile(other + u"\\f\\quoreula.xml", silverlightXml(u"1004130.pt", now_));
  testing::LogCapture capture;
  const SilverlightStore store = openSilverlightStore(0);
  // The site with the line break is in the map too; it fails only in the comparison, so its fresh
  // record is not returned.
  EXPECT_EQ(store.siteMap.size(), 2u);
  EXPECT_EQ(findSilverlightRecord(store, vendorWebHost()),
            (PreacceptedEula{u"1004130.en", u"installersilvercookie"}));
  EXPECT_EQ(capture.lines().front().message, u"Found dir: " + silverlightRoot() + u" exists:true");
  EXPECT_EQ(capture.lines().back().message,
            u"Found eula version (1004130.en) in: " + site + u"\\f2\\quoreula.xml");
  // No domain gives no record, just as an unknown domain does.
  EXPECT_EQ(findSilverlightRecord(store, std::nullopt), std::nullopt);
  EXPECT_EQ(findSilverlightRecord(store, u"elsewhere.example"), std::nullopt);
}

// Site texts that no domain can match are not kept. A walk that meets a
// bound stops that part with one line for both stores of a lookup: past
// the entries the sites found so far are still read, past the bytes nothing
// more is read.
TEST_F(BrowserStorageTest, TheWalkKeepsOnlySitesAndStopsAtItsBounds) {
  silverlightSite(u"a\\site1", "http://" + encodeUtf8String(vendorWebHost()));
  silverlightSite(u"a\\junk", std::string(1000, 'x'));
  silverlightSite(u"a\\secure", "https://elsewhere.example");
  EXPECT_EQ(openSilverlightStore(0).siteMap.size(), 1u);

  removeStores();
  for (int i = 0; i < 12; ++i) silverlightSite(u"s" + decimal(i), "http://x" + std::to_string(i));
  makeFolder(flashPage(u"RANDOM1"));
  const std::u16string opening = u"The browser storage holds more than we look at; we stopped after ";
  struct Case {
    std::int64_t entries, bytes;
    std::size_t sites;
    std::u16string bound;
  };
  // The 12 site folders are listed first, then each one's file; each file
  // holds 9 or 10 bytes.
  const Case cases[] = {
      {16, 1'000'000, 4, u"16 files and folders"},
      {1000, 25, 3, u"25 bytes read"},
  };
  for (const Case& c : cases) {
    testing::LogCapture capture;
    auto budget = std::make_shared<StorageBudget>(c.entries, c.bytes);
    const SilverlightStore store = openSilverlightStore(0, budget);
    EXPECT_EQ(store.siteMap.size(), c.sites);
    const FlashStore flash = openFlashStore(0, budget);
    EXPECT_EQ(flash.randomFolders.size(), c.entries == 16 ? 0u : 1u);
    std::size_t stops = 0;
    for (const LoggedLine& line : capture.lines()) {
      if (!line.message.starts_with(opening)) continue;
      ++stops;
      EXPECT_EQ(line, (LoggedLine{kLevelWarning, u"silvercook", u"",
                                  opening + c.bound + u" and pass the rest over"}));
    }
    EXPECT_EQ(stops, 1u);
  }
}

TEST_F(BrowserStorageTest, MalformedAndUnreadableRecordsAreLoggedAndPassed) {
  const std::u16string site =
      silverlightSite(u"x\\site", "http://" + encodeUtf8String(vendorWebHost()));
  // The first file is sound XML with a timestamp that is no number, the second ends inside a tag.
  // Both count as parse errors.
  writeFile(site + u"\\bad\\quoreula.xml", "<eula version=\"1004130.en\" timestamp=\"soon\"/>");
  writeFile(site + u"\\cut\\quoreula.xml", "<eula version=");
  const std::u16string locked = silverlightSite(u"y\\site", "http://locked.example");
  // Sharing nothing makes reading id.dat fail while the store is being opened.
  HANDLE hold = CreateFileW(pathOf(locked + u"\\id.dat").c_str(), GENERIC_READ, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(hold, INVALID_HANDLE_VALUE);
  testing::LogCapture capture;
  const SilverlightStore store = openSilverlightStore(0);
  // The addresses are read when the store is opened, so the handle can be closed before the
  // lookup.
  CloseHandle(hold);
  EXPECT_EQ(findSilverlightRecord(store, vendorWebHost()), std::nullopt);
  int readErrors = 0;
  int parseErrors = 0;
  for (const LoggedLine& line : capture.lines()) {
    // Only the start is compared, because the text of the error follows.
    if (line.message.starts_with(u"Error reading idFile at: " + locked + u"\\id.dat. ")) ++readErrors;
    if (line.message.starts_with(u"Error parsing xmlFile at: " + site)) ++parseErrors;
  }
  EXPECT_EQ(readErrors, 1);
  EXPECT_EQ(parseErrors, 2);
  // A site whose address could not be read is left out of the map.
  EXPECT_EQ(store.siteMap.count(u"http://locked.example"), 0u);
}

// A fresh record of exactly `size` bytes: blanks inside its tag.
std::string paddedRecord(std::u16string_view version, std::int64_t timestamp, std::size_t size) {
  std::string xml = silverlightXml(version, timestamp);
  xml.insert(xml.size() - 2, size - xml.size(), ' ');
  return xml;
}

TEST_F(BrowserStorageTest, FilesLargerThan64KiBAreLoggedAndPassed) {
  constexpr std::size_t kLimit = 64 * 1024;
  const std::u16string site =
      silverlightSite(u"x\\site", "http://" + encodeUtf8String(vendorWebHost()));
  const std::u16string big = site + u"\\big\\quoreula.xml";
  writeFile(big, paddedRecord(u"0810240.de", now_ - kHour, kLimit + 1));
  const std::u16string huge = silverlightSite(u"y\\site", "http://" + std::string(kLimit, 'h'));
  {
    testing::LogCapture capture;
    const SilverlightStore store = openSilverlightStore(0);
    EXPECT_EQ(store.siteMap.size(), 1u);
    EXPECT_EQ(findSilverlightRecord(store, vendorWebHost()), std::nullopt);
    std::vector<std::u16string> skipped;
    for (const LoggedLine& line : capture.lines()) {
      if (line.message.ends_with(u" is larger than 65536 bytes")) skipped.push_back(line.message);
    }
    ASSERT_EQ(skipped.size(), 2u);
    EXPECT_TRUE(skipped[0].starts_with(u"Error reading idFile at: " + huge + u"\\id.dat. "))
        << utf8(skipped[0]);
    EXPECT_TRUE(skipped[1].starts_with(u"Error reading xmlFile at: " + big + u". ")) << utf8(skipped[1]);
  }
  // One of exactly the limit is read.
  writeFile(big, paddedRecord(u"1004130.en", now_ - kHour, kLimit));
  EXPECT_EQ(findSilverlightRecord(openSilverlightStore(0), vendorWebHost()),
            (PreacceptedEula{u"1004130.en", u"installersilvercookie"}));
}

TEST_F(BrowserStorageTest, ConfigurationChecksInOrderAndNeverLeaveTheStore) {
  // The one Flash record, which two of the checks below try to reach by different paths.
  writeFile(flashRoot() + u"\\R1\\other.example\\x.swf\\" + flashName(now_, u"1004130.es"), "");
  const std::u16string site = silverlightSite(u"s", "http://other.example");
  writeFile(site + u"\\f\\quoreula.xml", silverlightXml(u"1004130.pt", now_));
  const auto configuration = parseXmlString(
      u"<lookup><check kind='silver' domain='Other.Example'/><check kind='fsc'/>"
      u"<check kind='fsc' directory='../R1/other.example/x.swf'/>"
      u"<check kind='fsc' directory='other.example/x.swf'/><check kind='cookie'/></lookup>");
  testing::LogCapture capture;
  // Results come in the order of the checks, here Silverlight before Flash.
  EXPECT_EQ(findPreacceptedEulas(0, configuration.get()),
            (std::vector<PreacceptedEula>{{u"1004130.pt", u"installersilvercookie"},
                                          {u"1004130.es", u"installerflashcookie"}}));
  std::vector<std::u16string> messages;
  for (const LoggedLine& line : capture.lines()) messages.push_back(line.message);
  ASSERT_EQ(messages.size(), 8u);
  EXPECT_TRUE(messages[0].starts_with(u"Found dir: "));
  // The log keeps the domain as the configuration writes it, although it matched the lower-case
  // address.
  EXPECT_EQ(messages[1], u"Trying domain: Other.Example");
  // The Flash store is opened when the first fsc check needs it, after the Silverlight check is
  // done, and not up front as without a configuration.
  EXPECT_TRUE(messages[3].starts_with(u"Found random dir: "));
  EXPECT_EQ(messages[4], u"No directory attribute in flash cookie node <check kind=fsc />");
  EXPECT_EQ(messages[5], u"Trying domainAndPath: ../R1/other.example/x.swf");
  EXPECT_EQ(messages[6], u"Trying domainAndPath: other.example/x.swf");
}

}  // namespace
}  // namespace quor
