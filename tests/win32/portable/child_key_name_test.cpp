/*
 * Checks both directions of the key names that join an index and an element name, such as "07 c".
 * Names of another form are reported as foreign by an empty result, but a prefix that begins like
 * a number and is none raises the error of parseInt().
 */
#include "win32/portable/child_key_name.h"

#include <gtest/gtest.h>

#include "runtime/settings.h"
#include "support/expect_raises.h"

namespace quor {
namespace {

using ::quor::testing::utf8;

TEST(ChildKeyName, PadsTheIndexToTwoDigits) {
  EXPECT_EQ(utf8(childKeyName(0, u"item")), "00 item");
  EXPECT_EQ(utf8(childKeyName(9, u"item")), "09 item");
  EXPECT_EQ(utf8(childKeyName(10, u"item")), "10 item");
  EXPECT_EQ(utf8(childKeyName(100, u"item")), "100 item");
}

TEST(ChildKeyName, ParsesChildKeysAndLeavesForeignNames) {
  struct Case {
    std::u16string subkey;
    std::optional<std::int32_t> index;  // none: foreign
    std::u16string name;
  };
  // Two digits are the minimum, so "7 c" is foreign while "100 item" is not.
  const Case cases[] = {
      {u"00 c", 0, u"c"},
      {u"07 c", 7, u"c"},  // decimal, never octal
      {u"10 c", 10, u"c"},
      {u"100 item", 100, u"item"},
      {u"03 a b", std::nullopt, u""},  // the rest is no XML name
      {u"7 c", std::nullopt, u""},
      {u"-1 c", std::nullopt, u""},
      {u"misc", std::nullopt, u""},
      {u"00 ", std::nullopt, u""},
      {u"00 1x", std::nullopt, u""},
      {u" 00 c", std::nullopt, u""},
  };
  for (const Case& c : cases) {
    std::optional<ChildKey> key = parseChildKeyName(c.subkey);
    // An assertion, because the index is dereferenced below.
    ASSERT_EQ(key.has_value(), c.index.has_value()) << utf8(c.subkey);
    if (key) {
      EXPECT_EQ(key->index, *c.index);
      EXPECT_EQ(utf8(key->name), utf8(c.name));
    }
  }
}

TEST(ChildKeyName, PrefixThatIsNoNumberRaisesTheParserFailure) {
  // The expected message is taken from parseInt() itself, so this test does not depend on its
  // wording.
  std::u16string expected;
  try {
    parseInt(u"0a");
  } catch (const FormatError& failure) {
    expected = failure.message();
  }
  ASSERT_FALSE(expected.empty());
  EXPECT_RAISES(parseChildKeyName(u"0a c"), FormatError, expected);
}

}  // namespace
}  // namespace quor
