/*
 * Builds setup tables in memory, writes them to a buffer and reads them back, which tests the
 * binary layout, the choice of language and the install configuration made from both.
 * shippedLayout gives a fresh table that a test may change, encoded turns it into bytes, and load
 * passes those bytes through decodeInstallConfig. Reading consumes the buffer, so load encodes
 * again on each call. The last tests put FakeFolders in place of the shell to check how the
 * installation folder is derived and added to the configuration.
 */
#include "installer/setup_table.h"

#include <gtest/gtest.h>

#include "formats/xml_node.h"
#include "runtime/log_levels.h"
#include "installer/install_folder.h"
#include "support/expect_raises.h"
#include "support/log_capture.h"

namespace quor {
namespace {

using testing::LoggedLine;

// The agreement is looked up by name, so several languages can share one: sl, da, nb, pl and nl
// all point to en.
struct LanguageRow {
  const char16_t* code;
  const char16_t* agreement;
  std::vector<std::int16_t> ids;
};

// The shipped table's languages, in its order.
const LanguageRow kShippedLanguages[] = {
    {u"zhs", u"zhs", {0x0804, 0x1004}}, {u"zht", u"zht", {0x0404, 0x0C04, 0x1404}},
    {u"sl", u"en", {0x0424}},           {u"pt", u"pt", {0x0816}},
    {u"da", u"en", {0x0406}},           {u"de", u"de", {0x0407}},
    {u"nb", u"en", {0x0414}},           {u"pl", u"en", {0x0415}},
    {u"ko", u"ko", {0x0412}},           {u"en", u"en", {0x0409, 0x0804, 0x1004}},
    {u"nl", u"en", {0x0413}},           {u"es", u"es", {0x040A}},
};

// Every language's texts carry its code, so a test sees which one was used.
LanguageRecord language(const LanguageRow& row) {
  const std::u16string code = row.code;
  return LanguageRecord{code, row.agreement, row.ids,
                        {{u"EulaTitle", code + u" agreement%1"},
                         {u"EulaDescp", code + u" review"},
                         {u"EulaAcceptButton", code + u" yes"},
                         {u"EulaRejectButton", code + u" no"},
                         {u"ProductName", u"Quorvella Streaming Services%1"}}};
}

SetupTable shippedLayout() {
  SetupTable table;
  table.header.clientExecutableName = u"QuorvellaClient.exe";
  table.header.defaultLanguage = u"en";
  table.header.properties = {{u"Variant", u"BP"}, {u"Startup", u"2"}, {u"Idle", u"1"}};
  for (const LanguageRow& row : kShippedLanguages) table.languages.push_back(language(row));
  // The order matters to FailsWithoutLanguageOrAgreement, which erases de by its position, index
  // 3.
  for (const char16_t* name : {u"zhs", u"pt", u"zht", u"de", u"ko", u"en", u"es"}) {
    // The string_view on one side makes this compare text; two plain char16_t pointers would
    // compare addresses.
    const std::u16string version = name == std::u16string_view(u"de") ||
                                           name == std::u16string_view(u"ko")
                                       ? u"0810240."
                                       : u"1004130.";
    // The id is the version followed by the name, so de gets 0810240.de and en gets 1004130.en.
    table.agreements.push_back({name, version + name, u"{\\rtf1 " + std::u16string(name) + u"}"});
  }
  table.shortcutNameSets = {{u"Quorvella Streaming Services%1", u"License",
                             u"Uninstall Quorvella Streaming Services%1"}};
  table.extraProgramNames = {u"VellaCastPlayer.exe"};
  return table;
}

QuorBuffer encoded(const SetupTable& table) {
  QuorBuffer buffer;
  writeSetupTable(buffer, table);
  return buffer;
}

// Goes through the encoded bytes instead of handing over the table, so a field lost in writing or
// reading shows up in these tests too.
InstallConfig load(const SetupTable& table, std::int16_t userLanguage, bool silent = false) {
  QuorBuffer buffer = encoded(table);
  return decodeInstallConfig(buffer, userLanguage, silent);
}

TEST(SetupTableTest, WritesAndReadsBackEveryField) {
  SetupTable table = shippedLayout();
  // These fields are unset in the shipped layout; filling them lets the comparison notice one that
  // is dropped or swapped. The accented letter checks text beyond ASCII.
  table.header.group = u"INT";
  table.header.afterInstallArgument = u"-x:\"1\"";
  table.header.customIcon = true;
  table.header.unusedFlag = true;
  table.storageLookup = u"<lookup a=\"\u00e9\"/>";
  QuorBuffer buffer = encoded(table);
  buffer.writeByte(0x7F);  // trailing bytes stay unread
  EXPECT_EQ(readSetupTable(buffer), table);
  // One byte left means the reader stopped exactly at the end of the table. Unlike
  // decodeInstallConfig, readSetupTable accepts what follows.
  EXPECT_EQ(buffer.size(), 1);
}

TEST(SetupTableTest, ShippedHeaderBlockIs87Bytes) {
  QuorBuffer buffer = encoded(shippedLayout());
  // The table starts with the length of its header block, not counting the four bytes of the
  // length itself.
  EXPECT_EQ(buffer.readInt(), 87);
}

TEST(SetupTableTest, IgnoresBytesAtTheEndOfTheHeaderBlock) {
  const SetupTable table = shippedLayout();
  QuorBuffer plain = encoded(table);
  const std::int32_t length = plain.readInt();
  QuorBuffer longer;
  // The declared length grows by the three bytes added after the known fields. The reader must
  // skip to the declared end, or the languages would be read from the wrong offset.
  longer.writeInt(length + 3);
  longer.write(plain.readBytes(length));
  longer.write(Bytes{1, 2, 3});
  longer.write(plain.readAll());
  EXPECT_EQ(readSetupTable(longer), table);
}

struct ChoiceCase {
  std::int16_t user;
  const char16_t* code;
  std::int16_t matched;
  // 3 is an exact identifier, 2 the neutral identifier of the same primary language, 1 the same
  // primary language, 0 the default code and -1 any other record.
  int level;
};

// A later record wins only with a higher level, so among equals the first stays. The primary
// language is the low ten bits: 0xFC09 is -1015 as a signed value, but its low bits are still 9,
// English, which matches 0x0409 at level 1. The cast is needed because braces refuse a constant
// that does not fit.
TEST(SetupTableTest, ChoosesTheLanguageByLevelAndTableOrder) {
  const SetupTable table = shippedLayout();
  const ChoiceCase cases[] = {
      {0x0807, u"de", 0x0407, 1},   // German (Switzerland): primary language only
      {0x0409, u"en", 0x0409, 3},
      {0x040C, u"en", 0x0409, 0},   // French: the default code, after zhs at -1
      {0x0804, u"zhs", 0x0804, 3},  // en lists 0804 too, zhs comes first
      {0x1004, u"zhs", 0x1004, 3},
      {0x0C04, u"zht", 0x0C04, 3},
      {0x0406, u"da", 0x0406, 3},
      {static_cast<std::int16_t>(0xFC09), u"en", 0x0409, 1},  // negative as signed 16-bit
  };
  for (const ChoiceCase& c : cases) {
    const auto choice = chooseLanguage(table.languages, u"en", c.user);
    ASSERT_TRUE(choice) << c.user;
    EXPECT_EQ(table.languages[choice->index].code, c.code) << c.user;
    EXPECT_EQ(choice->languageId, c.matched) << c.user;
    EXPECT_EQ(choice->level, c.level) << c.user;
  }
}

// All three identifiers have primary language 7. The user's 0x0807 has sublanguage 2, the first
// record 3 and the second 0, which is neutral, so the later record wins at level 2 over level 1.
TEST(SetupTableTest, NeutralIdentifierBeatsAnotherSublanguage) {
  const std::vector<LanguageRecord> languages = {
      language({u"de-at", u"de", {0x0C07}}), language({u"de", u"de", {0x0007}})};
  const auto choice = chooseLanguage(languages, u"en", 0x0807);
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->index, 1u);
  EXPECT_EQ(choice->level, 2);
}

// With en gone from the table there is no default to fall back to, and the one record left is used
// although it shares nothing with the user's German.
TEST(SetupTableTest, SingleForeignRecordIsTakenAtLevelMinusOne) {
  SetupTable table = shippedLayout();
  table.languages = {language({u"ko", u"ko", {0x0412}})};
  testing::LogCapture capture;
  const InstallConfig config = load(table, 0x0407);
  EXPECT_EQ(config.languageCode, u"ko");
  EXPECT_EQ(config.defaultAgreement.id, u"0810240.ko");
  EXPECT_EQ(capture.lines().back().message,
            u"System has language 1031 (major: 7, minor: 1). Best language match was 1042 "
            u"(major: 18, minor: 1) with internal name ko and eula internal name ko. Match "
            u"level was -1.");
}

// 0x0807 is 2055, which splits into 2 * 1024 + 7, hence minor 2 and major 7. Comparing the whole
// list also proves that loading logs nothing else.
TEST(SetupTableTest, LogsTheChoiceAtInfoWithoutTag) {
  testing::LogCapture capture;
  load(shippedLayout(), 0x0807);
  EXPECT_EQ(capture.lines(),
            (std::vector<LoggedLine>{
                {kLevelInfo, u"", u"",
                 u"System has language 2055 (major: 7, minor: 2). Best language match was 1031 "
                 u"(major: 7, minor: 1) with internal name de and eula internal name de. Match "
                 u"level was 1."}}));
}

// The da record names en as its agreement: id and text come from en, while the title and the other
// texts stay Danish. The group is unset here, so %1 vanishes from the title.
TEST(SetupTableTest, DanishLoadsTheEnglishAgreement) {
  const InstallConfig config = load(shippedLayout(), 0x0406);
  EXPECT_EQ(config.languageCode, u"da");
  EXPECT_EQ(config.defaultAgreement,
            (Eula{u"1004130.en", u"{\\rtf1 en}", u"da agreement", u"da review", u"da yes",
                  u"da no", 40, 40}));
  // The agreements that were not chosen are kept as well, keyed by id.
  EXPECT_EQ(config.agreements.size(), 7u);
  EXPECT_EQ(config.agreements.at(u"0810240.de"), u"{\\rtf1 de}");
}

TEST(SetupTableTest, FillsTheConfigurationFromTheTable) {
  SetupTable table = shippedLayout();
  table.header.group = u"TEST";
  table.header.promptAfterUninstall = true;
  const InstallConfig config = load(table, 0x0409, true);
  EXPECT_TRUE(config.silent);
  EXPECT_EQ(config.group, u"TEST");
  EXPECT_EQ(config.clientExecutableName, u"QuorvellaClient.exe");
  EXPECT_FALSE(config.afterInstallArgument);
  EXPECT_FALSE(config.customIcon);
  EXPECT_TRUE(config.promptAfterUninstall);
  EXPECT_EQ(config.properties.at(u"Variant"), u"BP");
  EXPECT_EQ(config.messages.size(), 5u);
  // The default agreement's title already has the group in place of %1.
  EXPECT_EQ(config.defaultAgreement.title, u"en agreementTEST");
  // The messages keep their %1, and it is filled in when they are rendered.
  EXPECT_EQ(render(LocalizedMessage(message_key::ProductName, {config.group}), config.messages),
            u"Quorvella Streaming ServicesTEST");
  EXPECT_EQ(config.productFullName(), u"Quorvella Streaming ServicesTEST");
  EXPECT_EQ(config.shortcutNameSets, table.shortcutNameSets);
  EXPECT_EQ(config.extraProgramNames, table.extraProgramNames);
  EXPECT_EQ(config.storageLookupConfiguration, nullptr);
  // Decoding leaves the folder unset; loadInstallConfig adds it.
  EXPECT_FALSE(config.installationFolder);
}

TEST(SetupTableTest, FailsWithoutLanguageOrAgreement) {
  SetupTable noLanguage = shippedLayout();
  noLanguage.languages.clear();
  EXPECT_RAISES(load(noLanguage, 0x0407), FormatError, u"Found no language for language num 1031");
  // Records that list no LANGID offer no language either.
  noLanguage.languages = {language({u"de", u"de", {}})};
  // The identifier is printed as a signed number, so 0xFFFF appears as -1.
  EXPECT_RAISES(load(noLanguage, -1), FormatError, u"Found no language for language num -1");

  SetupTable noAgreement = shippedLayout();
  // The de record still matches the user, but its agreement is gone. Loading fails instead of
  // falling back to the English one.
  noAgreement.agreements.erase(noAgreement.agreements.begin() + 3);  // de
  EXPECT_RAISES(load(noAgreement, 0x0407), FormatError, u"No eula found");
}

// Two agreements named de have different ids, so both stay in the map, 7 + 1 = 8, and the later
// one becomes the default.
TEST(SetupTableTest, LastAgreementWithTheNameIsTheDefault) {
  SetupTable table = shippedLayout();
  table.agreements.push_back({u"de", u"1104130.de", u"{\\rtf1 neu}"});
  const InstallConfig config = load(table, 0x0407);
  EXPECT_EQ(config.defaultAgreement.id, u"1104130.de");
  EXPECT_EQ(config.agreements.size(), 8u);
}

TEST(SetupTableTest, ParsesTheStorageLookupDocument) {
  SetupTable table = shippedLayout();
  table.storageLookup = u"<lookup><flash dir=\"x\"/></lookup>";
  const InstallConfig config = load(table, 0x0409);
  ASSERT_NE(config.storageLookupConfiguration, nullptr);
  EXPECT_EQ(config.storageLookupConfiguration->name(), u"lookup");
  // The unclosed element makes the whole load fail; a broken lookup document is not ignored.
  table.storageLookup = u"<lookup>";
  EXPECT_THROW(load(table, 0x0409), FormatError);
}

// Every field is mandatory, so a table cut anywhere is short of data.
TEST(SetupTableTest, TableCutAtEveryOffsetFailsWithEndOfData) {
  SetupTable table = shippedLayout();
  // Filled in so that cuts can also fall inside this document.
  table.storageLookup = u"<lookup/>";
  const Bytes whole = encoded(table).readAll();
  // The cap bounds the number of decodes. The cut stays below the full size, so the complete
  // table, which would load, is never tried.
  const std::size_t limit = std::min<std::size_t>(whole.size(), 4096);
  for (std::size_t cut = 0; cut < limit; ++cut) {
    QuorBuffer buffer(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
    EXPECT_THROW(decodeInstallConfig(buffer, 0x0409, false), EndOfDataError) << cut;
  }
}

// A damaged last count (negative, or one too small) leaves records unread.
TEST(SetupTableTest, BytesAfterTheLastRecordAreADamagedTable) {
  QuorBuffer buffer = encoded(shippedLayout());
  // decodeInstallConfig insists on an empty buffer after the last record, so a single extra byte
  // is enough to fail.
  buffer.writeByte(0);
  EXPECT_RAISES(decodeInstallConfig(buffer, 0x0409, false), FormatError,
                u"Damaged setup table: 1 bytes after its last record");
}

TEST(SetupTableTest, DamagedLengthsFailWithEndOfData) {
  const Bytes whole = encoded(shippedLayout()).readAll();
  // Offset 0 is the length of the header block, 4 is the first field inside it, and 91 = 4 + 87 is
  // the first byte after it. Integers are stored high byte first, so 0x80 there sets the sign.
  for (const std::size_t at : {std::size_t(0), std::size_t(4), std::size_t(91)}) {
    Bytes damaged = whole;
    damaged[at] = 0x80;  // a negative length or count
    QuorBuffer buffer(std::move(damaged));
    EXPECT_THROW(readSetupTable(buffer), FormatError) << at;
  }
}

// A test sets the public fields to choose the shell's answers. An empty optional stands for a
// folder the shell does not know, and lowFails takes precedence over low.
class FakeFolders final : public InstallFolderSource {
 public:
  std::optional<std::u16string> roaming;
  std::optional<std::u16string> low;
  bool lowFails = false;

  std::optional<std::u16string> roamingAppData() override { return roaming; }
  std::optional<std::u16string> localAppDataLow() override {
    if (lowFails) throw IoError(u"[5] Access is denied.");
    return low;
  }
};

TEST(InstallFolderTest, RoamingFolderGetsVendorAndFullName) {
  FakeFolders shell;
  shell.roaming = u"C:\\Users\\ann\\AppData\\Roaming";
  EXPECT_EQ(installationFolder(false, u"", shell)->text(),
            u"C:\\Users\\ann\\AppData\\Roaming\\Quorvella\\Quorvella Streaming Services");
  // The group is appended to the product name without a separator.
  EXPECT_EQ(installationFolder(false, u"TEST", shell)->text(),
            u"C:\\Users\\ann\\AppData\\Roaming\\Quorvella\\Quorvella Streaming ServicesTEST");
  // An unknown roaming folder gives no value, whereas protected mode throws when its folder is
  // unknown.
  shell.roaming.reset();
  EXPECT_FALSE(installationFolder(false, u"", shell));
}

// The fake stands in where the shell cannot be made to fail under Wine.
TEST(InstallFolderTest, ProtectedModeTakesTheLowFolderItselfOrFails) {
  FakeFolders shell;
  shell.low = u"C:\\Users\\ann\\AppData\\LocalLow";
  // Neither vendor, product name nor group is appended here; TEST has no effect.
  EXPECT_EQ(installationFolder(true, u"TEST", shell)->text(), u"C:\\Users\\ann\\AppData\\LocalLow");
  shell.low.reset();
  EXPECT_RAISES(installationFolder(true, u"", shell), IoError, u"SHGetKnownFolder path returns null");
  // The fake's own error is caught and thrown again as an IoError with a prefix in front of its
  // text.
  shell.lowFails = true;
  EXPECT_RAISES(installationFolder(true, u"", shell), IoError,
                u"When getting install path: quorvella.J2C114: [5] Access is denied.");
}

// Both flags are off, so the folder comes from the roaming path, and the group is unset, so the
// product name ends without a suffix.
TEST(InstallFolderTest, LoadInstallConfigAddsTheFolder) {
  FakeFolders shell;
  shell.roaming = u"D:\\roam";
  QuorBuffer buffer = encoded(shippedLayout());
  const InstallConfig config = loadInstallConfig(buffer, false, 0x0409, shell, false);
  EXPECT_EQ(config.installationFolder->text(), u"D:\\roam\\Quorvella\\Quorvella Streaming Services");
}

}  // namespace
}  // namespace quor
