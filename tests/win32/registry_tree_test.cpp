/*
 * Checks how an XML tree is kept in the registry: attributes become string values and child
 * elements become subkeys named by a two-digit position and the element name, such as "00 eula".
 * Trees go in through writeNode and come back through readNode, while raw Win32 helpers plant
 * entries and inspect the result independently. Much of the checking concerns entries that do not
 * fit this naming, which are left alone, and malformed ones, which raise. The last test covers the
 * install record stored on top of this.
 */
#include "win32/registry_tree.h"

#include <windows.h>

#include "formats/xml_reader.h"
#include "formats/xml_writer.h"
#include "registry_test_support.h"
#include "runtime/settings.h"
#include "support/expect_raises.h"
#include "win32/portable/registry_paths.h"
#include "win32/registry.h"

namespace quor::win32 {
namespace {

using ::quor::testing::allKeys;
using ::quor::testing::RegistryTest;
using ::quor::testing::ScratchKey;
using ::quor::testing::setRawValue;
using ::quor::testing::utf8;
using Keys = std::set<std::u16string>;

// The buffer holds the longest value name, 16383 units, and its NUL. The length is both input and
// output, so it is reset each round; otherwise a short name would shrink the room for the next
// one. Any failure ends the list, including the normal end of the values.
std::vector<std::u16string> rawValueNames(HKEY key) {
  std::vector<std::u16string> names;
  wchar_t name[16384];
  for (DWORD i = 0;; ++i) {
    DWORD length = 16384;
    if (RegEnumValueW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      return names;
    names.push_back(fromWide(name, length));
  }
}

// Missing keys along the path are created too, and an existing key is simply opened. A failed
// assertion leaves this helper, not the calling test.
void makeKey(HKEY root, const std::u16string& path) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, wide(path), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// Compares structure, not text, so the expected side can be written as XML. A tree read from the
// registry must also carry no source position.
void expectTree(const XmlNode& actual, std::u16string_view expectedXml) {
  std::unique_ptr<XmlNode> expected = parseXmlString(expectedXml);
  EXPECT_TRUE(equalTrees(actual, *expected))
      << utf8(toCompactXml(actual)) << " is not " << utf8(toCompactXml(*expected));
  EXPECT_EQ(actual.position(), nullptr);
}

using RegistryTree = RegistryTest;

TEST_F(RegistryTree, TreesComeBackAsTheyWereWritten) {
  struct Case {
    std::u16string written;
    std::u16string read;  // text children have no key
    Keys keys;
  };
  std::u16string eleven = u"<e>";
  // Eleven children take the index from 09 to 10, where the second digit starts to count. The
  // attribute differs per child, so a wrong order shows although the element names are all the
  // same.
  for (char16_t i = u'a'; i <= u'k'; ++i) eleven += u"<c i=\"" + std::u16string(1, i) + u"\"/>";
  eleven += u"</e>";
  Keys elevenKeys = {u"00 c", u"01 c", u"02 c", u"03 c", u"04 c", u"05 c",
                     u"06 c", u"07 c", u"08 c", u"09 c", u"10 c"};
  const Case cases[] = {
      {u"<e/>", u"<e/>", {}},
      {u"<e a=\"1\" b=\"\" c=\"K&#228;se &lt;x&gt; \\n\"/>", u"<e a=\"1\" b=\"\" c=\"K&#228;se &lt;x&gt; \\n\"/>", {}},
      {u"<e lang=\"de\"><eula id=\"x\"/><folder path=\"C:\\Q\"><sub k=\"v\"/></folder></e>",
       u"<e lang=\"de\"><eula id=\"x\"/><folder path=\"C:\\Q\"><sub k=\"v\"/></folder></e>",
       {u"00 eula", u"01 folder", u"01 folder\\00 sub"}},
      {u"<e>text<a/>more<b/></e>", u"<e><a/><b/></e>", {u"01 a", u"03 b"}},
      {eleven, eleven, elevenKeys},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8(c.written));
    ScratchKey scratch(u"tree");
    writeNode(scratch.get(), *parseXmlString(c.written));
    EXPECT_EQ(allKeys(scratch.hkey()), c.keys);
    expectTree(*readNode(u"e", scratch.get()), c.read);
    // The root's name is not stored in the registry; the reader takes it from its caller.
    std::unique_ptr<XmlNode> named = readNode(u"record", scratch.get());
    EXPECT_EQ(utf8(named->name()), "record");
  }
}

// Writing replaces the earlier tree but not what lies outside its naming. The value "a" and the
// key "00 old" with its subtree go, since they look like an attribute and a child; the value "1x"
// and the key "misc" stay.
TEST_F(RegistryTree, WritingRemovesStaleEntriesAndKeepsForeignOnes) {
  ScratchKey scratch(u"stale");
  setRawValue(scratch.hkey(), u"a", REG_SZ, {'x', 0, 0, 0});
  setRawValue(scratch.hkey(), u"1x", REG_SZ, {'y', 0, 0, 0});
  makeKey(scratch.hkey(), u"00 old\\00 deeper");
  makeKey(scratch.hkey(), u"misc\\00 inner");
  writeNode(scratch.get(), XmlNode(u"e"));
  EXPECT_EQ(rawValueNames(scratch.hkey()), (std::vector<std::u16string>{u"1x"}));
  EXPECT_EQ(allKeys(scratch.hkey()), (Keys{u"misc", u"misc\\00 inner"}));

  writeNode(scratch.get(), *parseXmlString(u"<e a=\"1\" b=\"2\"><x/><y/><z/></e>"));
  // The first write left "00 x", "01 y" and "02 z". Now y is the first child, so it moves to "00
  // y" and all three old keys must go, as must attribute a. The kept value "1x" does not turn up
  // as an attribute in the read below.
  writeNode(scratch.get(), *parseXmlString(u"<e b=\"3\"><y q=\"1\"/></e>"));
  EXPECT_EQ(allKeys(scratch.hkey()), (Keys{u"00 y", u"misc", u"misc\\00 inner"}));
  expectTree(*readNode(u"e", scratch.get()), u"<e b=\"3\"><y q=\"1\"/></e>");
}

// "7 c" has a single digit and "-1 c" a negative index, so neither counts as a child. The real
// children are created in reverse, and the tree must still follow the index. The names are
// compared as a set, so the listing's own order is not tested.
TEST_F(RegistryTree, ForeignSubkeysAreNeitherReadNorDeleted) {
  ScratchKey scratch(u"foreign");
  makeKey(scratch.hkey(), u"7 c");
  makeKey(scratch.hkey(), u"-1 c");
  makeKey(scratch.hkey(), u"02 b");
  makeKey(scratch.hkey(), u"00 a");
  Keys names;
  for (const std::u16string& name : listChildKeys(scratch.get())) names.insert(name);
  EXPECT_EQ(names, (Keys{u"00 a", u"02 b"}));
  expectTree(*readNode(u"e", scratch.get()), u"<e><a/><b/></e>");
  writeNode(scratch.get(), XmlNode(u"e"));
  EXPECT_EQ(allKeys(scratch.hkey()), (Keys{u"7 c", u"-1 c"}));
}

// "0a c" has the shape of a child key but its index is no number. Unlike "misc" or "7 c" it is not
// passed over: listing, reading, writing and deleting all raise. The expected text is taken from
// parseInt itself, so its wording is not repeated here.
TEST_F(RegistryTree, MalformedIndexFailsTheListing) {
  ScratchKey scratch(u"badindex");
  makeKey(scratch.hkey(), u"00 a");
  makeKey(scratch.hkey(), u"0a c");
  std::u16string message;
  try {
    parseInt(u"0a");
  } catch (const FormatError& failure) {
    message = failure.message();
  }
  EXPECT_RAISES(listChildKeys(scratch.get()), FormatError, message);
  EXPECT_RAISES(readNode(u"e", scratch.get()), FormatError, message);
  EXPECT_RAISES(writeNode(scratch.get(), XmlNode(u"e")), FormatError, message);
  EXPECT_RAISES(deleteNodeKey(scratch.get(), u"0a c"), FormatError, message);
}

TEST_F(RegistryTree, AnyValueThatIsNotAStringFailsTheRead) {
  // An ordinary name, one that writing would leave alone as foreign, and the key's unnamed default
  // value. The type check applies to all three, and because the number sits in the child key, the
  // failure must also come up through the nested read.
  for (std::u16string name : {u"n", u"1x", u""}) {
    ScratchKey scratch(u"dword");
    writeNode(scratch.get(), *parseXmlString(u"<e a=\"1\"><c/></e>"));
    makeKey(scratch.hkey(), u"00 c");
    HKEY child = nullptr;
    ASSERT_EQ(RegOpenKeyExW(scratch.hkey(), L"00 c", 0, KEY_SET_VALUE, &child), ERROR_SUCCESS);
    setRawValue(child, name, REG_DWORD, {1, 0, 0, 0});
    RegCloseKey(child);
    EXPECT_RAISES(readNode(u"e", scratch.get()), FormatError,
                  u"A registry entry did not have string type");
  }
}

// deleteNodeKey removes child nodes but not foreign subkeys, so "misc" below "01 c" makes the
// system refuse that key. The work done before is not undone: "00 b" is gone while "00 a" and "01
// c" remain.
TEST_F(RegistryTree, DeletingNodeKeysStopsAtForeignSubkeys) {
  ScratchKey scratch(u"delete");
  writeNode(scratch.get(), *parseXmlString(u"<e><a><b/><c/></a><d/></e>"));
  makeKey(scratch.hkey(), u"00 a\\01 c\\misc");
  deleteNodeKey(scratch.get(), u"misc");  // not a child key: nothing happens
  deleteNodeKey(scratch.get(), u"01 d");
  bool raised = false;
  try {
    deleteNodeKey(scratch.get(), u"00 a");
  } catch (const OsError&) {
    raised = true;
  }
  EXPECT_TRUE(raised);
  EXPECT_EQ(allKeys(scratch.hkey()), (Keys{u"00 a", u"00 a\\01 c", u"00 a\\01 c\\misc"}));

  // This one takes the whole subtree whatever the names are, and unlike deleteNodeKey with a
  // foreign name, it raises when the key is absent.
  deleteKeyTree(scratch.get(), u"00 a");
  EXPECT_EQ(allKeys(scratch.hkey()), Keys{});
  EXPECT_RAISES(deleteKeyTree(scratch.get(), u"00 a"), OsError,
                u"[2] " + systemMessage(ERROR_FILE_NOT_FOUND));
}

// The record is looked for under "Demo Version" first and under "Beta Version" when that key is
// absent; with neither there, the not-found error reaches the caller. The steps build on each
// other, and the beta key stays in place to the end.
TEST_F(RegistryTree, InstallRecordFallsBackToTheBetaKey) {
  ScratchKey scratch(u"record");
  std::u16string product = productKeyPath(u"RegTest");
  std::u16string beta = product + u"\\Beta Version";
  EXPECT_RAISES(readInstallRecord(u"RegTest", scratch.get()), OsError,
                u"[2] " + systemMessage(ERROR_FILE_NOT_FOUND));

  makeKey(scratch.hkey(), beta);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(scratch.hkey(), wide(beta), 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
  // UTF-16 little-endian bytes of "fr" with its terminating NUL.
  setRawValue(key, u"lang", REG_SZ, {'f', 0, 'r', 0, 0, 0});
  RegCloseKey(key);
  expectTree(*readInstallRecord(u"RegTest", scratch.get()), u"<e lang=\"fr\"/>");

  std::u16string record = u"<e eula=\"quor-1\" lang=\"de\" folder=\"C:\\Q\"><group name=\"x\"/></e>";
  // Writing goes to the demo key, which then wins over the beta record still present. Reading
  // twice shows that a read does not alter what is stored.
  writeInstallRecord(u"RegTest", scratch.get(), *parseXmlString(record));
  EXPECT_TRUE(::quor::testing::keyExists(scratch.hkey(), product + u"\\Demo Version\\00 group"));
  expectTree(*readInstallRecord(u"RegTest", scratch.get()), record);
  expectTree(*readInstallRecord(u"RegTest", scratch.get()), record);

  // A damaged record is no reason to try the other key.
  ASSERT_EQ(RegOpenKeyExW(scratch.hkey(), wide(product + u"\\Demo Version"), 0, KEY_SET_VALUE,
                          &key),
            ERROR_SUCCESS);
  // The beta record with lang "fr" is still readable at this point, so a fallback would return it
  // instead of raising.
  setRawValue(key, u"count", REG_DWORD, {1, 0, 0, 0});
  RegCloseKey(key);
  EXPECT_RAISES(readInstallRecord(u"RegTest", scratch.get()), FormatError,
                u"A registry entry did not have string type");
}

}  // namespace
}  // namespace quor::win32
