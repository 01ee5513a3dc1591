/*
 * Exercises the XML tree: lookup and change of attributes and children, text that tells where a
 * node stands, interned names, name rules, cloning and comparison. Trees come from parseXmlString,
 * so the expected child counts and line numbers follow from the literal text. Soft failures go to
 * the log, which LogCapture must already be recording; hard ones throw.
 */
#include "formats/xml_node.h"

#include <gtest/gtest.h>

#include "formats/xml_reader.h"
#include "runtime/log.h"
#include "support/expect_raises.h"
#include "support/log_capture.h"

namespace quor {
namespace {

using testing::LogCapture;
using testing::LoggedLine;
using testing::utf8;

TEST(XmlNode, LooksUpAttributesAndChildren) {
  auto tree = parseXmlString(u"<a x='1' superid='s7'><b n='1'/>t<c/><b n='2'/></a>");
  EXPECT_EQ(utf8(tree->getAttribute(u"x", u"d")), "1");
  EXPECT_EQ(utf8(tree->getAttribute(u"y", u"d")), "d");
  EXPECT_TRUE(tree->hasAttribute(u"x"));
  EXPECT_FALSE(tree->hasAttribute(u"X"));
  EXPECT_EQ(tree->firstChild(u"b")->getAttribute(u"n"), u"1");
  EXPECT_EQ(tree->firstChild(u"nowhere-seen-name"), nullptr);
  // The second argument is the fallback for a name no child has.
  EXPECT_EQ(tree->firstChild(u"d", tree.get()), tree.get());
  auto bs = tree->childrenNamed(u"b");
  ASSERT_EQ(bs.size(), 2u);
  EXPECT_EQ(bs[1]->getAttribute(u"n"), u"2");
  // Without a name the text node counts too: b, t, c and b.
  EXPECT_EQ(tree->childrenNamed().size(), 4u);
  EXPECT_EQ(utf8(*tree->children()[1]->getText()), "t");
  EXPECT_EQ(tree->getText(), nullptr);
  EXPECT_EQ(utf8(tree->children()[1]->name()), "<pcdata>");

  tree->setAttribute(u"x", u"2");
  tree->setAttribute(u"z", u"3");
  EXPECT_EQ(tree->getAttribute(u"x"), u"2");
  EXPECT_EQ(tree->attributes().size(), 3u);
}

TEST(XmlNode, LocatesItselfAndItsAttributes) {
  auto tree = parseXmlString(u"\n<log superid='main' size='12' path='C:\\a\\very\\long\\path\\x'/>");
  EXPECT_EQ(utf8(tree->locationText()),
            "<log superid=\"main\"> at Unspecified XML stream:2");
  EXPECT_EQ(utf8(tree->locationText(u"size")),
            "<log superid=\"main\" size=\"12\"> at Unspecified XML stream:2");
  EXPECT_EQ(utf8(tree->locationText(u"path")),
            "<log superid=\"main\" path=...> at Unspecified XML stream:2");
  EXPECT_EQ(utf8(XmlNode(u"a").locationText(u"q")), "<a q=...>");

  // The message lists attributes by name, not in source order.
  EXPECT_RAISES(tree->requireAttribute(u"name"), FormatError,
                u"\nA 'name' attribute is required in this node:\n"
                u"<log path=\"C:\\a\\very\\long\\path\\x\" size=\"12\" superid=\"main\"/>");
  try {
    tree->requireAttribute(u"name");
  } catch (const FormatError& failure) {
    EXPECT_EQ(utf8(*failure.location()), "<log superid=\"main\"> at Unspecified XML stream:2");
  }
}

TEST(XmlNode, RefusesBadNamesAndNullChildrenSoftlyOrLoudly) {
  LogCapture capture;
  // A bad name is only logged, and the node keeps it; a null child throws.
  XmlNode odd(u"<odd");
  EXPECT_EQ(utf8(odd.name()), "<odd");
  EXPECT_EQ(capture.lines(),
            (std::vector<LoggedLine>{{kLevelError, u"assert", u"Assertion failed",
                                      u"An ordinary XML node cannot have the name <odd:\nnull"}}));
  EXPECT_THROW(odd.addChild(nullptr), AssertionFailure);
}

TEST(XmlNode, InternsNames) {
  XmlName a(u"some-name");
  // Joined at run time so that the characters have another address; equal names must still share
  // one text object.
  XmlName b(std::u16string(u"some-") + u"name");
  EXPECT_TRUE(a == b);
  EXPECT_EQ(&a.text(), &b.text());
  EXPECT_FALSE(a == XmlName(u"other"));
  // Asks without adding, so this name must not be made anywhere else in the process.
  EXPECT_FALSE(XmlName::ifInterned(u"never-made-xyz").has_value());
  EXPECT_TRUE(XmlName::ifInterned(u"some-name").has_value());
}

TEST(XmlNode, TellsXmlNames) {
  // U+0301 may follow the first character but not be it.
  for (const char16_t* name : {u"a", u"_x", u":x", u"a-b.c:d_1", u"\u00e9t\u00e9", u"a\u0301"}) {
    EXPECT_TRUE(isXmlName(name)) << utf8(name);
  }
  for (const char16_t* name : {u"", u"1a", u"-a", u".a", u"a b", u"a>", u"\u0301a"}) {
    EXPECT_FALSE(isXmlName(name)) << utf8(name);
  }
}

TEST(XmlNode, ClonesAndComparesTrees) {
  auto tree = parseXmlString(u"<a x='1'><b/>t</a>");
  auto copy = tree->clone();
  EXPECT_TRUE(equalTrees(*tree, *copy));
  EXPECT_EQ(copy->children()[0]->position(), tree->children()[0]->position());
  // Each later tree differs in one thing: an attribute value, the text or a missing child.
  EXPECT_FALSE(equalTrees(*tree, *parseXmlString(u"<a x='2'><b/>t</a>")));
  EXPECT_FALSE(equalTrees(*tree, *parseXmlString(u"<a x='1'><b/>u</a>")));
  EXPECT_FALSE(equalTrees(*tree, *parseXmlString(u"<a x='1'><b/></a>")));
}

}  // namespace
}  // namespace quor
