// The setup table the build compiled from resources/setup, read back.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "formats/charsets.h"
#include "formats/packed_stream.h"
#include "installer/setup_table.h"
#include "tools/quorpack/files.h"
#include "tools/quorpack/table_source.h"

namespace quor {
namespace {

std::string utf8(const std::u16string& text) { return encodeUtf8String(text); }

// quorpack packs the table; the layout is read inside.
Bytes builtTable() {
  return unpackStream(quorpack::readFileBytes(QUOR_SETUP_TABLE), u"setup table");
}

SetupTable decodedTable() {
  QuorBuffer buffer(builtTable());
  SetupTable table = readSetupTable(buffer);
  EXPECT_TRUE(buffer.isEmpty()) << "read to its last byte";
  return table;
}

TEST(ShippedTableTest, HeaderAsShipped) {
  const SetupTable table = decodedTable();
  EXPECT_EQ(table.header, (SetupHeader{u"", u"QuorvellaClient.exe", std::nullopt, u"en", false,
                                       false, false,
                                       {{u"Variant", u"BP"}, {u"Startup", u"2"}, {u"Idle", u"1"}}}));
  QuorBuffer buffer(builtTable());
  EXPECT_EQ(buffer.readInt(), 87);
}

TEST(ShippedTableTest, TwelveLanguagesInOrderWithEveryMessage) {
  const SetupTable table = decodedTable();
  const struct {
    const char16_t* code;
    const char16_t* agreement;
    std::vector<std::int16_t> ids;
  } expected[] = {
      {u"zhs", u"zhs", {0x0804, 0x1004}}, {u"zht", u"zht", {0x0404, 0x0C04, 0x1404}},
      {u"sl", u"en", {0x0424}},           {u"pt", u"pt", {0x0816}},
      {u"da", u"en", {0x0406}},           {u"de", u"de", {0x0407}},
      {u"nb", u"en", {0x0414}},           {u"pl", u"en", {0x0415}},
      {u"ko", u"ko", {0x0412}},           {u"en", u"en", {0x0409, 0x0804, 0x1004}},
      {u"nl", u"en", {0x0413}},           {u"es", u"es", {0x040A}},
  };
  ASSERT_EQ(table.languages.size(), 12u);
  for (std::size_t i = 0; i < 12; ++i) {
    const LanguageRecord& record = table.languages[i];
    EXPECT_EQ(record.code, expected[i].code);
    EXPECT_EQ(record.agreementName, expected[i].agreement);
    EXPECT_EQ(record.languageIds, expected[i].ids);
    EXPECT_EQ(record.messages.size(), std::size(message_key::kAll)) << utf8(record.code);
    for (const std::u16string_view key : message_key::kAll) {
      EXPECT_TRUE(record.messages.contains(key)) << utf8(record.code) << " " << utf8(std::u16string(key));
    }
    // The group goes where every language expects it.
    EXPECT_NE(record.messages.at(u"ProductName").find(u"%1"), std::u16string::npos);
    EXPECT_NE(record.messages.at(u"InstallStandard").find(decodeUtf8(QUOR_VENDOR_URL)),
              std::u16string::npos);
  }
}

TEST(ShippedTableTest, EnglishTextsAsSpecified) {
  const SetupTable table = decodedTable();
  const MessageTable& en = table.languages[9].messages;
  const MessageTable expected = {
      {u"AlreadyInstalling",
       u"Quorvella Streaming Services%1 is beeing installed or uninstalled by another program"},
      {u"CouldNotExecute_program_errormsg", u"Could not execute program %1: %2"},
      {u"ErrorCreatingDirectory", u"Could not create folder %1"},
      {u"ErrorDuringInstallation", u"An error occured during installation: %1"},
      {u"ErrorLocatingAppDataDirectoy", u"Could not determine folder to install in."},
      {u"ErrorLocatingProgramsDirectory", u"Could not determine folder to create shortcuts in."},
      {u"ErrorWritingFile", u"Could not write file %1: %2"},
      {u"ErrorWritingRegistry", u"When writing to the registry: %1"},
      {u"EulaAcceptButton", u"&Accept"},
      {u"EulaDescp", u"Please review and accept the End User License Agreement."},
      {u"EulaRejectButton", u"&Decline"},
      {u"EulaTitle", u"Quorvella End User License Agreement%1"},
      {u"InstallDialogCaption", u"Quorvella Streaming Services%1"},
      {u"InstallStandard",
       u"This installation method is not supported. Please use a standard installer from " +
           decodeUtf8(QUOR_VENDOR_URL)},
      {u"ProductName", u"Quorvella Streaming Services%1"},
      {u"Reinstall", u"Quorvella Streaming Services%1 is already installed. Reinstall?"},
      {u"StartMenuLicense", u"License"},
      {u"StartMenuUninstall", u"Uninstall Quorvella Streaming Services%1"},
      {u"Uninstall", u"Remove Quorvella Streaming Services%1 and all its files?"},
  };
  EXPECT_EQ(en, expected);
}

TEST(ShippedTableTest, SevenAgreementsAsSevenBitRtf) {
  const SetupTable table = decodedTable();
  const std::pair<const char16_t*, const char16_t*> expected[] = {
      {u"zhs", u"1004130.zhs"}, {u"pt", u"1004130.pt"}, {u"zht", u"1004130.zht"},
      {u"de", u"0810240.de"},   {u"ko", u"0810240.ko"}, {u"en", u"1004130.en"},
      {u"es", u"1004130.es"}};
  ASSERT_EQ(table.agreements.size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) {
    const AgreementRecord& record = table.agreements[i];
    EXPECT_EQ(record.name, expected[i].first);
    EXPECT_EQ(record.id, expected[i].second);
    EXPECT_TRUE(record.text.starts_with(u"{\\rtf1")) << utf8(record.id);
    EXPECT_TRUE(record.text.ends_with(u"}\n")) << utf8(record.id);
    EXPECT_GT(record.text.size(), 5000u) << utf8(record.id);
    for (const char16_t unit : record.text) ASSERT_LT(unit, 0x80) << utf8(record.id);
    EXPECT_NE(record.text.find(u"\\pard\\qc\\sa240\\b\\fs26 Quorvella Streaming Services"),
              std::u16string::npos)
        << "bold title in " << utf8(record.id);
  }
}

TEST(ShippedTableTest, ShortcutSetsAndExtraProgramName) {
  const SetupTable table = decodedTable();
  ASSERT_EQ(table.shortcutNameSets.size(), 15u);
  // The first twelve are each language's current wording, in table order.
  for (std::size_t i = 0; i < 12; ++i) {
    const MessageTable& messages = table.languages[i].messages;
    EXPECT_EQ(table.shortcutNameSets[i],
              (ShortcutNameSet{messages.at(u"ProductName"), messages.at(u"StartMenuLicense"),
                               messages.at(u"StartMenuUninstall")}));
  }
  for (const ShortcutNameSet& set : table.shortcutNameSets) {
    EXPECT_NE(set.productName.find(u"%1"), std::u16string::npos);
    EXPECT_NE(set.uninstallName.find(u"%1"), std::u16string::npos);
  }
  ASSERT_EQ(table.extraProgramNames.size(), 1u);
  EXPECT_TRUE(table.extraProgramNames[0].ends_with(u".exe"));
  EXPECT_EQ(table.extraProgramNames[0].find(u".."), std::u16string::npos);
}

TEST(ShippedTableTest, LoadsForEveryShippedLanguage) {
  const struct {
    std::int16_t user;
    const char16_t* code;
    const char16_t* agreementId;
  } cases[] = {{0x0406, u"da", u"1004130.en"}, {0x0407, u"de", u"0810240.de"},
               {0x0804, u"zhs", u"1004130.zhs"}, {0x0412, u"ko", u"0810240.ko"},
               {0x040C, u"en", u"1004130.en"}};
  for (const auto& c : cases) {
    QuorBuffer buffer(builtTable());
    const InstallConfig config = decodeInstallConfig(buffer, c.user, true);
    EXPECT_EQ(config.languageCode, c.code);
    EXPECT_EQ(config.defaultAgreement.id, c.agreementId);
    EXPECT_EQ(config.agreements.size(), 7u);
    EXPECT_EQ(config.messages.size(), std::size(message_key::kAll));
  }
}

TEST(ShippedTableTest, CompilingTheSourcesAgainGivesTheSameBytes) {
  quorpack::Defines defines = quorpack::defaultDefines();
  defines[u"VENDOR_URL"] = decodeUtf8(QUOR_VENDOR_URL);
  QuorBuffer again;
  writeSetupTable(again, quorpack::compileSetupSource(QUOR_SETUP_SOURCE, defines));
  EXPECT_EQ(again.readAll(), builtTable());
}

}  // namespace
}  // namespace quor
