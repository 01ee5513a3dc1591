// The removal's decisions over names: module keys, patterns, fixed names,
// program-folder contents, module descriptions and the plain-name rule.
#include "installer/removal_names.h"

#include <gtest/gtest.h>

#include "formats/xml_reader.h"
#include "installer/module_key.h"
#include "support/expect_raises.h"

namespace quor {
namespace {

using testing::utf8;
using Names = std::vector<std::u16string>;

TEST(ModuleKeyTest, SplitsAtTheFirstThreeDashes) {
  struct Case {
    std::u16string_view name;
    std::optional<std::u16string> text;  // none: not a module file
  };
  const Case cases[] = {
      {u"QuorClient-1103234a-0-client.dll", u"quorclient-1103234A-0"},
      {u"sua-1103234-7-x-y-z.dll", u"sua-1103234-7"},
      {u"a-b-12-", u"a-B-12"},
      {u"sua-1103234-x-a.dll", std::nullopt},  // instance not a number
      {u"sua-1103234--a.dll", std::nullopt},
      {u"sua-1103234--1-a.dll", std::nullopt},  // "-1" is no instance: split at "--"
      {u"sua-1103234-0.dll", std::nullopt},     // two dashes only
      {u"eula.rtf", std::nullopt},
      {u"m-v- 3 -rest", u"m-V-3"},  // the number parser takes blanks around it
  };
  for (const Case& c : cases) {
    std::optional<ModuleKey> key = ModuleKey::fromFileName(c.name);
    ASSERT_EQ(key.has_value(), c.text.has_value()) << utf8(std::u16string(c.name));
    if (key) EXPECT_EQ(utf8(key->text()), utf8(*c.text));
  }
}

TEST(ModuleKeyTest, DistinctKeysInOrderIgnoringCaseOfModuleAndVersion) {
  const std::vector<ModuleKey> keys = moduleKeysOf(
      {u"b-2-0-x.dll", u"A-1-0-module.xml", u"a-1-0-y.dll", u"B-2-0-module.xml", u"b-2-1-z",
       u"content.txt"});
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0].text(), u"b-2-0");
  EXPECT_EQ(keys[1].descriptionFileName(), u"a-1-0-module.xml");
  EXPECT_EQ(keys[2].text(), u"b-2-1");
}

TEST(RemovalNamesTest, SameIgnoringCaseAgreesWithComparingLowerCases) {
  const std::u16string_view names[] = {u"Quorvella", u"QUORVELLA", u"quorvella", u"Quorvell",
                                       u"Ärger",     u"äRGER",     u"Ärgern",    u"ΣΊΣΥΦΟΣ",
                                       u"σίσυφοσ",   u"",          u"I",         u"ı"};
  for (std::u16string_view a : names) {
    for (std::u16string_view b : names) {
      EXPECT_EQ(sameIgnoringCase(a, b), lowerCase(a) == lowerCase(b))
          << utf8(std::u16string(a)) << " / " << utf8(std::u16string(b));
    }
  }
}

TEST(RemovalNamesTest, PatternsIgnoreCase) {
  for (std::u16string_view name : {u"TMP-x", u"tmp-", u"Eula.RTF", u"eula-1004130.en.rtf",
                                   u"HS_ERR_pid1.LOG", u"quo12.tmp", u"QUO.TMP", u"quo.tmp"}) {
    EXPECT_TRUE(matchesRemovalPattern(name)) << utf8(std::u16string(name));
  }
  for (std::u16string_view name : {u"eula.txt", u"tmp_x", u"xtmp-", u"hs_err.txt", u"quo.tmpx",
                                   u"a.rtf", u"QuorvellaClient.exe"}) {
    EXPECT_FALSE(matchesRemovalPattern(name)) << utf8(std::u16string(name));
  }
  EXPECT_TRUE(isProgramFolderName(u"QuorProgram-client-1"));
  EXPECT_TRUE(isProgramFolderName(u"quorprogram-"));
  EXPECT_FALSE(isProgramFolderName(u"QuorProgram"));
}

TEST(RemovalNamesTest, KeptFoldersAndMovedAsideCopiesByName) {
  EXPECT_EQ(keptFolderName(u"Quorvella Streaming Services", 1), u"Quorvella Streaming Services.kept");
  EXPECT_EQ(keptFolderName(u"Q", 3), u"Q.kept3");
  const struct {
    const char16_t* name;
    bool kept, copy;
  } cases[] = {
      {u"Quorvella Streaming Services.kept", true, false},
      {u"Q.KEPT12", true, false},
      {u".kept", false, false},        // no folder name before it
      {u"Q.kept.txt", false, false},
      {u"Q.kept2x", false, false},
      {u"quo1A2B.tmp", false, true},
      {u"QUO.TMP", false, true},
      {u"quo1A2B.tmp.bak", false, false},
      {u"Windows", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isKeptFolderName(c.name), c.kept) << utf8(c.name);
    EXPECT_EQ(isMovedAsideCopyName(c.name), c.copy) << utf8(c.name);
  }
}

TEST(RemovalNamesTest, FixedNamesInOrderWithTheGroupsClient) {
  EXPECT_EQ(fixedFileNames(u"INT"),
            (Names{u"custom.ico", u"custom-error.ico", u"quorlauncher-global.txt",
                   u"quorlauncher-local.txt", u"setup.cfg", u"install.xml", u"clientinfo.dat",
                   u"uninst.exe", u"gc.log", u"QuorvellaClientINT.exe", u"cache.xml"}));
  EXPECT_EQ(fixedFileNames(u"")[9], u"QuorvellaClient.exe");
}

TEST(RemovalNamesTest, SharedFolderGivesUpOnlyTheProductsNames) {
  EXPECT_EQ(sharedFolderNames(u"INT", {u"sua-1-0-a.dll", u"QuorvellaClientINT.exe", u"custom.ico",
                                       u"EULA.RTF"},
                              {u"OldClient.exe"}),
            (Names{u"quorlauncher-global.txt", u"quorlauncher-local.txt", u"QuorvellaClientINT.exe",
                   u"eula.rtf", u"sua-1-0-a.dll", u"custom.ico", u"OldClient.exe"}));
}

// A kept folder is known by its contents alone when its entry was lost: the
// marker and numbered copies, nothing else.
TEST(RemovalNamesTest, KeptFoldersAreRecognisedByMarkerAndNumberedCopies) {
  struct Case {
    Names names;
    bool kept;
  };
  const Case cases[] = {
      {{u"quorvella-kept.txt"}, true},
      {{u"Quorvella-Kept.TXT", u"0001-client.exe", u"0012-a b.dll", u"10000-x"}, true},
      {{u"0001-client.exe"}, false},                        // no marker
      {{u"quorvella-kept.txt", u"letter.doc"}, false},      // not a copy's name
      {{u"quorvella-kept.txt", u"001-x"}, false},           // three digits
      {{u"quorvella-kept.txt", u"0001-"}, false},           // no name after the number
      {{u"quorvella-kept.txt", u"00a1-x"}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(looksLikeKeptFolder(c.names), c.kept) << (c.names.empty() ? "" : utf8(c.names.back()));
  }
  EXPECT_EQ(keptCopyName(7, u"a.dll"), u"0007-a.dll");
  EXPECT_TRUE(keptMarkerHolds(keptMarkerText(u"1-2-3"), u"1-2-3"));
  EXPECT_FALSE(keptMarkerHolds(keptMarkerText(u"1-2-3"), u"1-2-4"));
  EXPECT_FALSE(keptMarkerHolds(keptMarkerText(u""), u""));
  for (const char16_t* name : {u"Quorvella Streaming Services.kept",
                               u"quorvella streaming services.KEPT2",
                               u"Quorvella Streaming Services.kept17"}) {
    EXPECT_TRUE(isKeptFolderNameOf(name, u"Quorvella Streaming Services")) << utf8(name);
  }
  for (const char16_t* name : {u"Quorvella Streaming Services.kept1",
                               u"Quorvella Streaming Services.kept02", u"Other.kept",
                               u"Quorvella Streaming Services.keptx", u"Quorvella Streaming Services"}) {
    EXPECT_FALSE(isKeptFolderNameOf(name, u"Quorvella Streaming Services")) << utf8(name);
  }
}

TEST(RemovalNamesTest, ProductModulesAreThoseOfThePayloadsModuleFiles) {
  EXPECT_EQ(productModules({u"sua-1103234-0-libQuorvellaClient.dll", u"SUA-1103234-0-module.xml",
                            u"np-7-1-plugin.dll", u"QuorvellaClient.exe", u"eula.rtf"}),
            (Names{u"sua", u"np"}));
  EXPECT_EQ(productModules({u"QuorvellaClient.exe"}), Names{});
}

TEST(RemovalNamesTest, ContentFileSkipsHeaderAndEmptyLinesAndTakesTheFirstField) {
  EXPECT_EQ(programContentNames(u"name,size,hash\r\nclient.dll,12,ab\r\n\r\n\nres.pak\n,5\r\n"),
            (Names{u"client.dll", u"res.pak", u""}));
  EXPECT_EQ(programContentNames(u"header only"), Names{});
  EXPECT_EQ(programContentNames(u""), Names{});
  EXPECT_EQ(programContentNames(u"h\ra\r\rb,\r"), Names{});  // CR alone ends no line
}

TEST(RemovalNamesTest, ModuleDescriptionKeepsLauncher3OnlyFiles) {
  std::unique_ptr<XmlNode> root = parseXmlString(
      u"<module><file name='client.dll'/><file name='old.dll' launcher3only='true'/>"
      u"<file launcher3only='false' name='res.pak'/><file/><other name='x'/>"
      u"<group><file name='nested'/></group><file name='bad' launcher3only='yes'/></module>");
  EXPECT_EQ(moduleFileNames(*root), (Names{u"client.dll", u"res.pak", u"bad"}));
}

}  // namespace
}  // namespace quor
