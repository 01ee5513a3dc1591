/*
 * Runs the XML reader over small documents and compares each outcome as text: a tree is flattened
 * by the dump helper into a one-line picture, and a FormatError is compared by its full message.
 * Most tests are tables looped over one of these two helpers, so a new case is usually just a new
 * row. Three ways in are exercised: a string, a CharSource and a QuorBuffer of bytes. The scripted
 * source stands in for a decoder, to control where reading fails and what an encoding switch does.
 * The byte tests at the end use the real decoders and reuse the same picture helper.
 */
#include "formats/xml_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats/quor_buffer.h"
#include "formats/xml_writer.h"
#include "runtime/text.h"
#include "support/expect_raises.h"

namespace quor {
namespace {

using testing::utf8;

// A compact picture of a tree: name[sorted attributes]{children}, texts in
// double quotes with LF shown as \n.
std::u16string dump(const XmlNode& node) {
  // A text node returns here, so what follows deals with nodes that have a name. Quotes inside the
  // text are not escaped: the picture is meant for comparison, not for parsing back.
  if (const std::u16string* text = node.getText()) {
    std::u16string out = u"\"";
    for (char16_t c : *text) out += c == u'\n' ? std::u16string(u"\\n") : std::u16string(1, c);
    return out + u"\"";
  }
  std::u16string out = node.name();
  std::vector<std::u16string> attributes;
  for (const XmlAttribute& attribute : node.attributes()) {
    attributes.push_back(attribute.name.text() + u"=" + attribute.value);
  }
  // Sorting makes the picture independent of the order in which attributes are stored. The sort is
  // over the rendered name=value strings, so expected pictures must list attributes in that order,
  // as in a[b=1 c=2].
  std::sort(attributes.begin(), attributes.end());
  for (std::size_t i = 0; i < attributes.size(); ++i) {
    out += (i == 0 ? u"[" : u" ") + attributes[i];
  }
  if (!attributes.empty()) out += u"]";
  for (std::size_t i = 0; i < node.children().size(); ++i) {
    // Recurses once per tree level, so its depth is that of the tree. Children keep document
    // order, which the expected pictures rely on.
    out += (i == 0 ? u"{" : u",") + dump(*node.children()[i]);
  }
  if (!node.children().empty()) out += u"}";
  return out;
}

// Gives the message of the failed parse, or a marker no message equals, so a document that
// unexpectedly parses shows up as an ordinary mismatch. Exceptions other than FormatError pass
// through and fail the test.
std::u16string failureText(std::u16string_view document) {
  try {
    parseXmlString(document);
  } catch (const FormatError& failure) {
    return failure.text();
  }
  return u"(parsed)";
}

// Both strings end at their first NUL, so a row cannot expect a text containing U+0000; the result
// of &#x; is compared as a sized string in a separate test.
struct TreeCase {
  const char16_t* document;
  const char16_t* tree;
};

// Several rows pin how entities are expanded. A character reference in an entity's value is
// resolved before the expansion is read: x&#38;amp;y becomes x&amp;y and then x&y. For the same
// reason the tab from &#9; inside e turns into a space in attribute v, while &#9; written directly
// in w stays a tab. When an entity is declared twice, the later value is used.
TEST(XmlReader, BuildsTheExpectedTrees) {
  // A comment does not split text, so a, comment, b gives one node "ab", while a CDATA section
  // stays a node of its own beside its neighbours. CDATA also keeps blank content that plain text
  // at the same place would lose.
  const TreeCase cases[] = {
      {u"<a/>", u"a"},
      {u"<a></>", u"a"},
      {u"<a><b></></a>", u"a{b}"},
      // whitespace before real text is dropped, after it kept
      {u"<a> <b/> x <c/> </a>", u"a{b,\" x \",c,\" \"}"},
      {u"<a b=1 c='2'/>", u"a[b=1 c=2]"},
      {u"<a b=x/>", u"a[b=x]"},
      {u"<a b=/>", u"a[b=]"},
      {u"<a>&lt;&#65;&#x42;</a>", u"a{\"<AB\"}"},
      {u"<a>&#x1F600;</a>", u"a{\"\U0001F600\"}"},
      {u"<!DOCTYPE a [<!ENTITY e \"<b/>\">]><a>&e;</a>", u"a{b}"},
      {u"<!DOCTYPE a [<!ENTITY e \"x&#38;amp;y\">]><a>&e;</a>", u"a{\"x&y\"}"},
      {u"<!DOCTYPE a [ # note\n <!-- c --> <!ENTITY e 'v' > <!ENTITY e 'w'>]><a>&e;</a>",
       u"a{\"w\"}"},
      {u"<!DOCTYPE a [<!ENTITY e \"x&#9;y\">]><a v='&e;' w='&#9;&amp;'/>", u"a[v=x y w=\t&]"},
      {u"<a>a<!-- c -->b</a>", u"a{\"ab\"}"},
      {u"<a>x\r\ny\rz</a>", u"a{\"x\\ny\\nz\"}"},
      {u"<a b=\"x\r\ny\tz\"/>", u"a[b=x y z]"},
      {u"<a><![CDATA[ <x> ]]]></a>", u"a{\" <x> ]\"}"},
      {u"<a><![CDATA[ ]]></a>", u"a{\" \"}"},
      {u"<a>x<![CDATA[y]]>z</a>", u"a{\"x\",\"y\",\"z\"}"},
      {u"<a><?pi  some data  ?></a>", u"a{?pi[data=some data]}"},
      {u"<?xml version=\"1.0\" encoding='UTF-8'?>\n<a/>\n", u"a"},
      {u"<a # note\n b=\"1\" <!-- c --> />", u"a[b=1]"},
      // a child inherits keep-whitespace only once the parent's text is flushed
      {u"<a>x<b> </b></a>", u"a{\"x\",b}"},
      {u"<a>x<b/> <c> </c></a>", u"a{\"x\",b,\" \",c{\" \"}}"},
      {u"<a>&#32;<b/> </a>", u"a{\" \",b,\" \"}"},
      {u"hello", u"\"hello\""},
      {u"\n <a/> \n", u"a"},
      {u"<?pi x?>", u"?pi[data=x]"},
      // a byte-order mark is not text
      {u"\uFEFF<a/>", u"a"},
      {u"<\u00e9t\u00e9 \u00e0=\"\u00e7\"/>", u"\u00e9t\u00e9[\u00e0=\u00e7]"},
      {u"<a>\uFFFE</a>", u"a{\"\uFFFE\"}"},
  };
  for (const TreeCase& c : cases) {
    std::unique_ptr<XmlNode> tree;
    // Only the parse is guarded, and a failure moves on to the next row, so one broken document
    // does not hide the results of the others.
    try {
      tree = parseXmlString(c.document);
    } catch (const FormatError& failure) {
      ADD_FAILURE() << utf8(c.document) << " failed: " << utf8(failure.text());
      continue;
    }
    EXPECT_EQ(utf8(dump(*tree)), utf8(c.tree)) << utf8(c.document);
  }
}

struct FailureCase {
  const char16_t* document;
  const char16_t* text;  // location + ": " + message
};

TEST(XmlReader, TakesCharacterReferencesAsCodePoints) {
  // A reference without digits is accepted and yields the value 0. The expected string is built
  // with an explicit length because a literal would end at the NUL.
  EXPECT_EQ(*parseXmlString(u"<a>&#x;</a>")->children()[0]->getText(), std::u16string(1, u'\0'));
  // no range test: past U+10FFFF the pair is what the arithmetic gives
  EXPECT_EQ(*parseXmlString(u"<a>&#x110000;</a>")->children()[0]->getText(), u"\xDC00\xDC00");
}

TEST(XmlReader, FailsWithLocatedMessages) {
  // Messages come in two shapes. Those about a whole construct give only the line. Those about one
  // unexpected character also give a column, counted from 1 up to the rejected character, and
  // quote the character after it: in <1/> the rejected 1 is in column 2 and the quoted character
  // is '/'. With nothing left to quote, <EOF> stands there, as for <a b=>.
  const FailureCase cases[] = {
      {u"<a x=1 x=2/>", u"Unspecified XML stream:1: \nx attribute multiply defined"},
      {u"<a>&#X41;</a>", u"'4' at Unspecified XML stream:1:6: Expected 'x' after &#"},
      {u"<a>&#65</a>", u"'/' at Unspecified XML stream:1:8: Expected ';' after &#xxx"},
      {u"<a>&lt x</a>", u"'<' at Unspecified XML stream:1:8: Expected ';' after &lt"},
      // whitespace skipping after a name takes '<' for a comment
      {u"<a>&lt</a>", u"'a' at Unspecified XML stream:1:8: Expected '!' after <...<"},
      {u"<!DOCTYPE a><a/>", u"Unspecified XML stream:1: External entities are not supported"},
      {u"<!DOCTYPE a [<!ENTITY e SYSTEM \"x\">]><a/>",
       u"Unspecified XML stream:1: External entities are not supported"},
      {u"<a/>\n<b/>", u"Unspecified XML stream:1: XML file has 2 elements"},
      {u"", u"Unspecified XML stream:1: XML file has 0 elements"},
      {u"\n\n<!-- -->\n", u"Unspecified XML stream:3: XML file has 0 elements"},
      {u"<a>\n<b>\n</a>", u"Unspecified XML stream:3: Expected </b>, not </a>"},
      {u"<a>", u"Unspecified XML stream:1: EOF with missing </a>"},
      {u"</a>", u"Unspecified XML stream:1: Expected EOF, not </a>"},
      {u"<a>&foo;</a>", u"Unspecified XML stream:1: Unknown entity reference &foo;"},
      {u"<a>\n<!-- x</a>", u"Unspecified XML stream:2: XML comment does not termintate until EOF"},
      {u"<a><!-- x -- y --></a>", u"'y' at Unspecified XML stream:1:13: Expected '>' after <!--...--"},
      {u"<a><!x></a>", u"Unspecified XML stream:1: <!x...> not allowed inside element"},
      {u"<a><![CDATA[x</a>", u"Unspecified XML stream:1: CDATA does not termintate until EOF"},
      {u"<a><![FOO[x]]></a>", u"Unspecified XML stream:1: <![FOO[...]]> sections are not supported"},
      {u"<a><?pi x</a>", u"Unspecified XML stream:1: Processing instruction does not termintate until EOF"},
      {u"<!ELEMENT x><a/>", u"Unspecified XML stream:1: <!ELEMENT...> cannot be parsed"},
      {u"<!DOCTYPE a [\n<!ATTLIST x>]><a/>", u"Unspecified XML stream:2: <!ATTLIST...> is not supported."},
      {u"<!DOCTYPE a [\n", u"Unspecified XML stream:1: Internal DTD fragment does not termintate until EOF"},
      {u"<!DOCTYPE a [<!-- x -->] >", u"'>' at Unspecified XML stream:1:25: Expected '>' after <!DOCTYPE..."},
      {u"<!DOCTYPE a [<x>]><a/>", u"'>' at Unspecified XML stream:1:15: Expected '!' after <"},
      {u"<a b=\"<\"/>", u"'\"' at Unspecified XML stream:1:7: < must be escaped as &lt; in attribute strings"},
      {u"<a b=>", u"<EOF> at Unspecified XML stream:1:6: String expected"},
      {u"<a\nb=\"x/>", u"Unspecified XML stream:2: \"-delimited string does not termintate until EOF"},
      {u"<a b='x/>", u"Unspecified XML stream:1: '-delimited string does not termintate until EOF"},
      {u"<1/>", u"'/' at Unspecified XML stream:1:2: An XML name was expected here"},
      {u"<a <b/>", u"'/' at Unspecified XML stream:1:5: Expected '!' after <...<"},
      {u"<a b=\"1\"/ >", u"'>' at Unspecified XML stream:1:10: Expected '>' after <a.../"},
      {u"<a b c>", u"'>' at Unspecified XML stream:1:6: Expected '=' after attribute name"},
      {u"<a></b >", u"Unspecified XML stream:1: Expected </a>, not </b>"},
      {u"<a></a x>", u"'>' at Unspecified XML stream:1:8: Expected '>' after </a"},
      {u"<a>\n</b>", u"Unspecified XML stream:2: Expected </a>, not </b>"},
      // a byte-order mark inside the text is text
      {u"<a/>\uFEFF", u"Unspecified XML stream:1: XML file has 2 elements"},
  };
  for (const FailureCase& c : cases) {
    EXPECT_EQ(utf8(failureText(c.document)), utf8(c.text)) << utf8(c.document);
  }
}

TEST(XmlReader, EntityFailuresComeFromTheirExpansion) {
  const FailureCase cases[] = {
      {u"<!DOCTYPE a [<!ENTITY e \"<b>\">]><a>&e;</a>",
       u"Unspecified XML stream:1: EOF with missing </b>"},
      {u"<!DOCTYPE a [<!ENTITY e \"</a>\">]><a>&e;</a>",
       u"Unspecified XML stream:1: Expected EOF, not </a>"},
      {u"<!DOCTYPE a [<!ENTITY e \"x<y\">]><a b='&e;'/>",
       u"'y' at Unspecified XML stream:1:2: < must be escaped as &lt; in attribute strings"},
      {u"<!DOCTYPE a [<!ENTITY e \"&e;\">]><a>&e;</a>",
       u"Unspecified XML stream:1: Entity &e; refers to itself"},
      {u"<!DOCTYPE a [<!ENTITY e \"&f;\"><!ENTITY f \"x&e;\">]>\n<a b='&e;'/>",
       u"Unspecified XML stream:2: Entity &e; refers to itself"},
  };
  for (const FailureCase& c : cases) {
    EXPECT_EQ(utf8(failureText(c.document)), utf8(c.text)) << utf8(c.document);
  }
}

TEST(XmlReader, BoundsExpansionAndNesting) {
  // Ten entities each referring ten times to the next: 10^9 characters.
  std::u16string laughs = u"<!DOCTYPE a [<!ENTITY e0 \"lol\">";
  // Each later entity has a value of only 40 characters, ten references of four each. Expanded
  // depth first, about nine in ten references reach the three-character e0, so 8192 of them amount
  // to some 55,000 characters. The count of references is therefore exceeded well before the bound
  // on expanded text.
  for (int i = 1; i < 10; ++i) {
    laughs += u"<!ENTITY e" + ascii(std::to_string(i)) + u" \"";
    for (int j = 0; j < 10; ++j) laughs += u"&e" + ascii(std::to_string(i - 1)) + u";";
    laughs += u"\">";
  }
  laughs += u"]><a>&e9;</a>";
  EXPECT_EQ(utf8(failureText(laughs)),
            "Unspecified XML stream:1: More than 8192 entity references are expanded");
  // Few references to a long entity meet the bound on expanded text first.
  const std::u16string longText(100000, u'x');
  // Two references make 200000 characters and still fit; the third makes 300000 and exceeds
  // 262144.
  EXPECT_EQ(utf8(failureText(u"<!DOCTYPE a [<!ENTITY e \"" + longText + u"\">]><a>&e;&e;&e;</a>")),
            "Unspecified XML stream:1: Entities expand to more than 262144 characters");

  std::u16string chain = u"<!DOCTYPE a [";
  // Each entity refers once to the next, from e0 down to e40, so 41 references and very little
  // text are involved. Neither of the other two bounds comes near, which leaves the nesting depth
  // as the one that fails.
  for (int i = 0; i < 40; ++i) {
    chain += u"<!ENTITY e" + ascii(std::to_string(i)) + u" \"&e" + ascii(std::to_string(i + 1)) +
             u";\">";
  }
  chain += u"<!ENTITY e40 \"x\">]><a>&e0;</a>";
  EXPECT_EQ(utf8(failureText(chain)),
            "Unspecified XML stream:1: Entity references are nested more than 32 levels deep");

  std::u16string deep;
  // None of these elements is closed, so without the depth check the message would be the one
  // about a missing end tag. The expected text shows that parsing stops at the bound and not at
  // the end of the input.
  for (int i = 0; i < 100000; ++i) deep += u"<a>";
  EXPECT_EQ(utf8(failureText(deep)),
            "Unspecified XML stream:1: Elements are nested more than 256 levels deep");
  std::u16string allowed;
  // A document nested exactly to the limit must still parse, which makes the bound inclusive.
  // Using the constant keeps this half valid if the limit changes, whereas the message expected
  // above spells the number out.
  for (int i = 0; i < kMaxXmlElementDepth; ++i) allowed += u"<a>";
  for (int i = 0; i < kMaxXmlElementDepth; ++i) allowed += u"</a>";
  EXPECT_NO_THROW(parseXmlString(allowed));
}

TEST(XmlReader, NodesShareTheirLinePosition) {
  auto tree = parseXmlString(u"<a>\n<b/><c/>x\n<d/></a>");
  const auto& children = tree->children();
  // The line break before b is dropped and "x\n" is a single text node, which leaves b, c, the
  // text and d. The assertion stops the test before the indexing below could run past the end.
  ASSERT_EQ(children.size(), 4u);
  EXPECT_EQ(tree->position(), TextPosition::unspecifiedStart());
  EXPECT_EQ(children[0]->position(), children[1]->position());
  EXPECT_EQ(children[0]->position(), children[2]->position());
  EXPECT_EQ(utf8(children[3]->position()->text()), "Unspecified XML stream:3");
  EXPECT_TRUE(children[0]->xmlName() == XmlName(u"b"));
}

// A source that fails the way the decoders do after some good units; it can
// switch once to the upper-case variant of itself.
class ScriptedSource : public CharSource {
 public:
  ScriptedSource(std::u16string text, std::size_t failAt, bool switchable)
      : text_(std::move(text)), failAt_(failAt), switchable_(switchable) {}
  char16_t read() override {
    // Tested before the end of the text, and without advancing, so a further read at this index
    // would fail again.
    if (index_ == failAt_) throw FormatError(u"Illegal UTF-8 start 255");
    if (index_ >= text_.size()) throw EndOfDataError(u"end");
    char16_t c = text_[index_++];
    // ASCII letters only: 'x' is 0x78 and becomes 0x58, 'X'. Other units pass unchanged, so markup
    // still reads as markup.
    return upper_ && c >= u'a' && c <= u'z' ? c - 32 : c;
  }
  bool canSwitchEncoding() const override { return switchable_; }
  // Leaves this source untouched and returns a successor that cannot be switched again. When the
  // name is rejected by the exception, the caller can therefore go on reading from this source.
  std::unique_ptr<CharSource> switchEncoding(std::u16string_view name) override {
    if (name == u"bogus") throw UnsupportedCharsetError(u"BOGUS");
    auto next = std::make_unique<ScriptedSource>(text_, failAt_, false);
    // Continues at the first unread unit; otherwise the declaration would be read a second time.
    next->index_ = index_;
    next->upper_ = name == u"upper";
    return next;
  }

 private:
  std::u16string text_;
  // Index of the unit whose read throws; std::size_t(-1) lies beyond any text used here and so
  // means no failure.
  std::size_t failAt_;
  bool switchable_;
  bool upper_ = false;
  std::size_t index_ = 0;
};

TEST(XmlReader, DecodingFailuresShowWhereTheirCharacterWas) {
  ScriptedSource source(u"<a>\nxy</a>", 6, false);
  EXPECT_EQ(utf8(failureText(u"")), "Unspecified XML stream:1: XML file has 0 elements");
  try {
    parseXmlSource(source);
    ADD_FAILURE() << "parsed";
  } catch (const FormatError& failure) {
    EXPECT_EQ(utf8(failure.text()), "at Unspecified XML stream:2:3: Illegal UTF-8 start 255");
  }
}

TEST(XmlReader, SwitchesEncodingRightAfterTheDeclaration) {
  // The declaration is read in lower case and everything after it in upper case. A reader that
  // took units beyond "?>" before switching would deliver some of them unconverted, and the
  // picture would differ from A{"X"}.
  ScriptedSource upper(u"<?xml encoding='upper'?><a>x</a>", std::size_t(-1), true);
  EXPECT_EQ(utf8(dump(*parseXmlSource(upper))), "A{\"X\"}");
  ScriptedSource unknown(u"<?xml encoding='bogus'?><a>x</a>", std::size_t(-1), true);
  // The exception for an unsupported name does not reach the caller; reading goes on with the
  // original source.
  EXPECT_EQ(utf8(dump(*parseXmlSource(unknown))), "a{\"x\"}");
  ScriptedSource fixed(u"<?xml encoding='upper'?><a>x</a>", std::size_t(-1), false);
  EXPECT_EQ(utf8(dump(*parseXmlSource(fixed))), "a{\"x\"}");
}

// The document has nearly 112,000 units, and item lengths grow with the number of digits, so line
// ends and tags fall at varying offsets. The string parse of the same document serves as the
// reference result.
TEST(XmlReader, ReadsLongInputAcrossChunks) {
  std::u16string document = u"<root>";
  for (int i = 0; i < 3000; ++i) {
    document += u"<item name=\"n" + ascii(std::to_string(i)) + u"\">text\r\n" +
                ascii(std::to_string(i)) + u"</item>\r\n";
  }
  document += u"</root>";
  ScriptedSource source(document, std::size_t(-1), false);
  auto fromSource = parseXmlSource(source);
  auto fromString = parseXmlString(document);
  EXPECT_TRUE(equalTrees(*fromSource, *fromString));
  ASSERT_EQ(fromSource->children().size(), 3000u);
  const XmlNode& last = *fromSource->children().back();
  EXPECT_EQ(utf8(last.getAttribute(u"name")), "n2999");
  EXPECT_EQ(utf8(*last.children()[0]->getText()), "text\n2999");
  EXPECT_EQ(last.position()->line(), 1 + 2 * 2999);
}

}  // namespace
}  // namespace quor

namespace quor {
namespace {

// Returns either the picture or the failure message, so a row that goes the wrong way shows the
// other outcome in its mismatch.
std::u16string dumpBytes(std::string_view bytes) {
  QuorBuffer buffer(Bytes(bytes.begin(), bytes.end()));
  try {
    return dump(*parseXml(buffer));
  } catch (const FormatError& failure) {
    return failure.text();
  }
}

// In the UTF-16LE row the four bytes 3C 61 2F 3E of <a/> pair up, low byte first, to U+613C and
// U+3E2F. No '<' is left, so the result is a text node and not an element.
TEST(XmlReader, ReadsBytesAsTheirDeclarationSays) {
  EXPECT_EQ(utf8(dumpBytes("<?xml version='1.0' encoding='ISO-8859-1'?><a b='\xe9'/>")),
            "a[b=\xc3\xa9]");
  EXPECT_EQ(utf8(dumpBytes("<?xml encoding='latin-9'?><a/>")), "a");
  // 7-bit bytes declared as UTF-16: what follows the declaration is read in pairs
  EXPECT_EQ(dumpBytes("<?xml encoding='UTF-16LE'?><a/>"), u"\"\u613C\u3E2F\"");
  // The three mark bytes EF BB BF leave no trace in the tree, and E2 82 AC decodes to the single
  // character U+20AC.
  EXPECT_EQ(utf8(dumpBytes("\xef\xbb\xbf<a>\xe2\x82\xac</a>")), "a{\"\xe2\x82\xac\"}");
  EXPECT_EQ(utf8(dumpBytes("<a>\xff</a>")),
            "at Unspecified XML stream:1:4: Illegal UTF-8 start 255");
}

}  // namespace
}  // namespace quor
