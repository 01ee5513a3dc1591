#include "tools/quorpack/table_source.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>

#include "formats/charsets.h"
#include "tools/quorpack/rtf.h"
#include "tools/quorpack/source_error.h"

namespace quor::quorpack {
namespace {

namespace fs = std::filesystem;

const char* const kAllMessages =
    R"(  <message key="AlreadyInstalling" text="a%1"/>
  <message key="CouldNotExecute_program_errormsg" text="b"/>
  <message key="ErrorCreatingDirectory" text="c"/>
  <message key="ErrorDuringInstallation" text="d"/>
  <message key="ErrorLocatingAppDataDirectoy" text="e"/>
  <message key="ErrorLocatingProgramsDirectory" text="f"/>
  <message key="ErrorWritingFile" text="g"/>
  <message key="ErrorWritingRegistry" text="h"/>
  <message key="EulaAcceptButton" text="&amp;i"/>
  <message key="EulaDescp" text="j"/>
  <message key="EulaRejectButton" text="k"/>
  <message key="EulaTitle" text="l%1"/>
  <message key="InstallDialogCaption" text="m%1"/>
  <message key="InstallStandard" text="from ${VENDOR_URL}"/>
  <message key="ProductName" text="P%1"/>
  <message key="Reinstall" text="n"/>
  <message key="StartMenuLicense" text="L"/>
  <message key="StartMenuUninstall" text="U%1"/>
  <message key="Uninstall" text="u%1"/>
)";

const char* const kSetup =
    R"(<setup group="" client="c.exe" defaultLanguage="en">
  <property name="Variant" value="BP"/>
  <language code="en" agreement="en" langids="0409 0c09" messages="en.xml"/>
  <agreement name="en" id="1.en" text="en.txt"/>
  <shortcuts language="en"/>
  <shortcuts product="Old%1" license="Lic" uninstall="Remove Old%1"/>
  <extraProgram name="old.exe"/>
</setup>
)";

// A source folder of its own per test, removed afterwards.
class TableSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("quorpack-test-" + std::to_string(std::random_device()()));
    fs::create_directories(folder_);
    write("setup.xml", kSetup);
    write("en.xml", std::string("<messages language=\"en\">\n") + kAllMessages + "</messages>\n");
    write("en.txt", "# Title {x}\n\nFirst paragraph.\n## 1. Heading\nSecond \xc3\xa9 ${VENDOR_URL}\n");
  }
  void TearDown() override { fs::remove_all(folder_); }

  void write(const std::string& name, const std::string& text) {
    std::ofstream(folder_ / name, std::ios::binary) << text;
  }
  void replaceIn(const std::string& name, const std::string& from, const std::string& to) {
    std::ifstream in(folder_ / name, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    write(name, text.replace(at, from.size(), to));
  }
  SetupTable compile() { return compileSetupSource(folder_ / "setup.xml", defaultDefines()); }
  std::string errorOf() {
    try {
      compile();
    } catch (const SourceError& error) {
      std::string text = error.what();
      const std::string prefix = folder_.string() + "/";
      return text.starts_with(prefix) ? text.substr(prefix.size()) : text;
    }
    return "no error";
  }

  fs::path folder_;
};

TEST_F(TableSourceTest, CompilesEveryPart) {
  const SetupTable table = compile();
  EXPECT_EQ(table.header.clientExecutableName, u"c.exe");
  EXPECT_EQ(table.header.properties.at(u"Variant"), u"BP");
  ASSERT_EQ(table.languages.size(), 1u);
  EXPECT_EQ(table.languages[0].languageIds, (std::vector<std::int16_t>{0x0409, 0x0C09}));
  EXPECT_EQ(table.languages[0].messages.at(u"InstallStandard"),
            u"from https://www.quorvella.example/");
  EXPECT_EQ(table.languages[0].messages.at(u"EulaAcceptButton"), u"&i");
  EXPECT_EQ(table.agreements[0].text,
            u"{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}}\n"
            u"\\viewkind4\\f0\\fs18\n"
            u"\\pard\\qc\\sa240\\b\\fs26 Title \\{x\\}\\b0\\fs18\\par\n"
            u"\\pard\\sa120 First paragraph.\\par\n"
            u"\\pard\\sb200\\sa80\\b 1. Heading\\b0\\par\n"
            u"\\pard\\sa120 Second \\u233? https://www.quorvella.example/\\par\n}\n");
  EXPECT_EQ(table.shortcutNameSets,
            (std::vector<ShortcutNameSet>{{u"P%1", u"L", u"U%1"}, {u"Old%1", u"Lic", u"Remove Old%1"}}));
  EXPECT_EQ(table.extraProgramNames, std::vector<std::u16string>{u"old.exe"});
  EXPECT_FALSE(table.storageLookup);
}

TEST_F(TableSourceTest, DefinesReplaceTheDefault) {
  Defines defines = defaultDefines();
  defines[u"VENDOR_URL"] = u"https://shop.quorvella.example/";
  const SetupTable table = compileSetupSource(folder_ / "setup.xml", defines);
  EXPECT_EQ(table.languages[0].messages.at(u"InstallStandard"),
            u"from https://shop.quorvella.example/");
}

struct BadSource {
  const char* file;
  const char* from;
  const char* to;
  const char* error;
};

TEST_F(TableSourceTest, MistakesNameTheFileAndLine) {
  const BadSource cases[] = {
      {"setup.xml", "<extraProgram name=\"old.exe\"/>", "<extraProgram name=\"old.exe\">",
       "setup.xml:8: Expected </extraProgram>, not </setup>"},
      {"setup.xml", "<shortcuts language=\"en\"/>", "<shortcut language=\"en\"/>",
       "setup.xml:5: unknown element <shortcut>"},
      {"setup.xml", "langids=\"0409 0c09\"", "langids=\"0409 x9\"",
       "setup.xml:3: a LANGID is one to four hexadecimal digits, not \"x9\""},
      {"setup.xml", "agreement=\"en\" langids", "agreement=\"fr\" langids",
       "setup.xml:3: no <agreement> is named fr"},
      {"setup.xml", "defaultLanguage=\"en\"", "defaultLanguage=\"de\"",
       "setup.xml:1: the default language de has no <language>"},
      {"setup.xml", "<shortcuts language=\"en\"/>", "<shortcuts language=\"de\"/>",
       "setup.xml:5: no <language> has the code de"},
      {"setup.xml", " client=\"c.exe\"", "", "setup.xml:1: <setup> needs the attribute client"},
      {"en.xml", "  <message key=\"EulaDescp\" text=\"j\"/>\n", "",
       "en.xml:1: missing messages: EulaDescp"},
      {"en.xml", "key=\"EulaDescp\"", "key=\"EulaDesc\"", "en.xml:11: unknown message key EulaDesc"},
      {"en.xml", "text=\"n\"", "text=\"${VENDOR}\"",
       "en.xml:17: undefined setting ${VENDOR} (quorpack define VENDOR=...)"},
      {"en.txt", "First", "${NOPE First", "en.txt:3: unclosed ${"},
  };
  for (const BadSource& c : cases) {
    SetUp();
    replaceIn(c.file, c.from, c.to);
    EXPECT_EQ(errorOf(), c.error) << c.file << ": " << c.to;
    TearDown();
  }
}

TEST_F(TableSourceTest, MissingFileIsNamed) {
  fs::remove(folder_ / "en.txt");
  EXPECT_TRUE(errorOf().starts_with("en.txt: cannot open")) << errorOf();
}

TEST(RtfTest, EscapesEveryScriptAndRtfSpecials) {
  const std::u16string rtf =
      plainTextToRtf(u"a\\b\tc\r\n\u4e2d\U0001F600 \u00fc", RtfFont{u"SimSun", 134});
  EXPECT_NE(rtf.find(u"{\\f0\\fnil\\fcharset134 SimSun;}"), std::u16string::npos);
  // Surrogates as two signed units; CR of a CR LF line end dropped.
  EXPECT_NE(rtf.find(u"\\pard\\sa120 a\\\\b\\tab c\\par\n"
                     u"\\pard\\sa120 \\u20013?\\u-10179?\\u-8704? \\u252?\\par\n"),
            std::u16string::npos)
      << encodeUtf8String(rtf);
}

}  // namespace
}  // namespace quor::quorpack
