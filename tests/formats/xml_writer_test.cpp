/*
 * Checks the XML writer in its indented and its compact form, partly against exact expected text
 * and partly by parsing the output again and comparing trees. Small trees are built by hand
 * through the element helper, while larger documents come from the fuzz corpus on disk. The
 * escaping and printability rules beneath both forms have their own tables. The round-trip tests
 * depend on the reader as well, so a failure there can lie on either side.
 */
#include "formats/xml_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "formats/charsets.h"
#include "formats/quor_buffer.h"
#include "formats/xml_reader.h"
#include "support/expect_raises.h"

namespace quor {
namespace {

using testing::utf8;

// Returns a node the caller owns, ready to be moved into addChild. Attributes are set in the order
// given, which need not be the order in which they are written.
std::unique_ptr<XmlNode> element(std::u16string_view name,
                                 std::initializer_list<std::pair<const char16_t*, const char16_t*>>
                                     attributes = {}) {
  auto node = std::make_unique<XmlNode>(name);
  for (const auto& [key, value] : attributes) node->setAttribute(key, value);
  return node;
}

TEST(XmlWriter, WrapsAttributesAsInTheWorkedExample) {
  // Renderings of 37, 22, 13, 20 and 17 characters at indent 2.
  auto module = element(u"module");
  // The attributes are deliberately listed in reverse: the output has them sorted by name, from
  // description to version.
  module->addChild(element(u"file", {{u"version", u"1.2.3.4"},
                                     {u"time", u"1300000000000"},
                                     {u"size", u"107800"},
                                     {u"name", u"QuorvellaClient"},
                                     {u"description", u"Quorvella client module"}}));
  // Indent, tag name and the first three renderings make a line of 2 + 5 + 38 + 23 + 14 = 82
  // characters. Adding time would bring it to 103, so it opens a continuation line, indented four
  // deeper than the element.
  EXPECT_EQ(utf8(toXmlText(*module)),
            "<module>\n"
            "  <file description=\"Quorvella client module\" name=\"QuorvellaClient\" "
            "size=\"107800\"\n"
            "      time=\"1300000000000\" version=\"1.2.3.4\"/>\n"
            "</module>");
}

TEST(XmlWriter, WritesBothForms) {
  auto a = element(u"a", {{u"x", u"1"}});
  EXPECT_EQ(utf8(toXmlText(*a)), "<a x=\"1\"/>");
  // The compact form drops the quotes where the value allows it and then puts a space before the
  // slash.
  EXPECT_EQ(utf8(toCompactXml(*a)), "<a x=1 />");

  auto nested = element(u"a");
  // addChild gives back the child just added, so the text lands in b and not in a. The compact
  // form closes both elements with </>, which the reader accepts for the innermost open element.
  nested->addChild(element(u"b")).addChild(std::make_unique<XmlText>(u"t"));
  EXPECT_EQ(utf8(toXmlText(*nested)), "<a>\n  <b>t</b>\n</a>");
  EXPECT_EQ(utf8(toCompactXml(*nested)), "<a><b>t</></>");

  // text stays inline, and an element right after text stays on its line
  auto mixed = element(u"a");
  mixed->addChild(std::make_unique<XmlText>(u"x"));
  mixed->addChild(element(u"b"));
  mixed->addChild(element(u"c"));
  EXPECT_EQ(utf8(toXmlText(*mixed)), "<a>x<b/>\n  <c/>\n</a>");

  // toXmlText trims the blanks at both ends, whereas appendXmlText keeps them and leaves what the
  // string already held. The carriage return is written as a reference because the reader turns a
  // raw one into a line feed.
  XmlText text(u"  a < b\r\n");
  EXPECT_EQ(utf8(toXmlText(text)), "a &lt; b&#13;");
  std::u16string appended = u"[";
  appendXmlText(appended, text);
  EXPECT_EQ(utf8(appended), "[  a &lt; b&#13;\n");
  EXPECT_EQ(utf8(text.toString()), "a &lt; b&#13;");
}

// Double quotes are the default. A value holding only double quotes is put in single ones, and one
// holding both kinds keeps double quotes with &quot; inside. A line feed becomes &#10;, since the
// reader would turn a raw one into a space. The compact form needs quotes for an empty value or
// one with blanks, but not for é or the punctuation in 1.5Ki:+-_~.
TEST(XmlWriter, QuotesAttributeValues) {
  struct Case {
    const char16_t* value;
    const char* text;     // toXmlText of <a v=value/>
    const char* compact;  // toCompactXml
  } cases[] = {
      {u"say \"hi\"", "<a v='say \"hi\"'/>", "<a v='say \"hi\"'/>"},
      {u"it's \"x\"", "<a v=\"it's &quot;x&quot;\"/>", "<a v=\"it's &quot;x&quot;\"/>"},
      {u"caf\u00e9", "<a v=\"caf\u00e9\"/>", "<a v=caf\u00e9 />"},
      {u"a<b&c\nd", "<a v=\"a&lt;b&amp;c&#10;d\"/>", "<a v=\"a&lt;b&amp;c&#10;d\"/>"},
      {u"", "<a v=\"\"/>", "<a v=\"\"/>"},
      {u"1.5Ki:+-_~", "<a v=\"1.5Ki:+-_~\"/>", "<a v=1.5Ki:+-_~ />"},
      {u"a b", "<a v=\"a b\"/>", "<a v=\"a b\"/>"},
  };
  for (const Case& c : cases) {
    auto a = element(u"a", {{u"v", c.value}});
    EXPECT_EQ(utf8(toXmlText(*a)), c.text);
    EXPECT_EQ(utf8(toCompactXml(*a)), c.compact);
  }
}

TEST(XmlWriter, EscapesByCodePoint) {
  struct Case {
    const char16_t* text;
    // Characters to escape for this call. A tab stays raw in the first row because it is not
    // listed, although it does not count as printable.
    const char16_t* specials;
    const char* escaped;
  } cases[] = {
      {u"a&b<c>d\re\tf'", u"&<>\r", "a&amp;b&lt;c&gt;d&#13;e\tf'"},
      {u"\"\n", u"&<\"\n", "&quot;&#10;"},
      {u"\u00a0\u2028\u00e9", u"", "&#160;&#x2028;\u00e9"},
      {u"\u007f\ufff0", u"", "&#127;&#xfff0;"},
      {u"\U0001F600", u"", "\U0001F600"},
      {u"\xD800x", u"", "&#xd800;x"},
  };
  // Unprintable characters are escaped whatever the list says: U+00A0 in decimal, U+2028 in
  // hexadecimal. A surrogate pair is judged as one code point and stays, while a lone surrogate
  // becomes a reference.
  for (const Case& c : cases) {
    EXPECT_EQ(utf8(escapeXmlText(c.text, c.specials)), c.escaped) << utf8(c.text);
  }
}

TEST(XmlWriter, KnowsPrintableCharacters) {
  EXPECT_TRUE(isPrintableChar(u' '));
  EXPECT_TRUE(isPrintableChar(u'~'));
  EXPECT_FALSE(isPrintableChar(u'\t'));
  EXPECT_FALSE(isPrintableChar(0x7F));
  EXPECT_FALSE(isPrintableChar(0xA0));
  EXPECT_TRUE(isPrintableChar(0xE9));
  EXPECT_FALSE(isPrintableChar(0x2028));  // Zl
  EXPECT_FALSE(isPrintableChar(0x200B));  // Cf
  EXPECT_FALSE(isPrintableChar(0xE000));  // Co
  EXPECT_FALSE(isPrintableChar(0xDC00));  // Cs
  // Its Unicode category is that of a symbol, so this is an exception to the rule by category.
  EXPECT_FALSE(isPrintableChar(0xFFFD));
  EXPECT_TRUE(isPrintableChar(0x0301));   // Mn
  EXPECT_TRUE(isPrintableChar(0x1F600));
  EXPECT_FALSE(isPrintableChar(0x0378));  // unassigned
}

// The seeds of the XML fuzz target, read from the source tree.
std::string seed(const char* name) {
  std::string path = __FILE__;
  // Cuts the path at the last "formats", which is this file's directory, and goes on from its
  // parent. The source tree must therefore still be where it was compiled. A file that cannot be
  // opened yields an empty string, which callers have to check.
  path = path.substr(0, path.rfind("formats")) + "fuzz/corpus/xml_fuzz/" + name;
  std::string bytes;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    char block[4096];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0) bytes.append(block, n);
    std::fclose(file);
  }
  return bytes;
}

std::unique_ptr<XmlNode> parseBytes(const std::string& bytes) {
  QuorBuffer buffer(Bytes(bytes.begin(), bytes.end()));
  return parseXml(buffer);
}

TEST(XmlWriter, ReproducesTheModuleDescriptionLayout) {
  std::string module = seed("module.xml");
  // Also guards the loop below, since back() on an empty string is undefined.
  ASSERT_GT(module.size(), 2000u);
  while (module.back() == '\n') module.pop_back();
  EXPECT_EQ(encodeUtf8String(toXmlText(*parseBytes(module))), module);
}

TEST(XmlWriter, RoundTripsTheSeedDocuments) {
  // entities.xml is left out: its processing instruction comes back as an
  // element-like tag, and its CDATA section joins the text beside it.
  for (const char* name : {"module.xml", "agreement_record.xml", "whitespace.xml",
                           "comment_join.xml", "utf8_mark.xml", "utf16le.xml"}) {
    std::string bytes = seed(name);
    ASSERT_FALSE(bytes.empty()) << name;
    auto first = parseBytes(bytes);
    // Trees are compared, not bytes, because the written layout may differ from the seed's. The
    // indentation the writer adds must disappear again on reading.
    auto again = parseXmlString(toXmlText(*first));
    EXPECT_TRUE(equalTrees(*first, *again)) << name << "\n" << utf8(toXmlText(*first));
    auto compact = parseXmlString(toCompactXml(*first));
    EXPECT_TRUE(equalTrees(*first, *compact)) << name << "\n" << utf8(toCompactXml(*first));
  }
}

}  // namespace
}  // namespace quor
