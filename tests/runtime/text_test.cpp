/*
 * Checks the text helpers: message formatting, command-line quoting, character display, number
 * grouping, hex, and list joining and splitting. Most tests walk a table and compare the result as
 * UTF-8, so that a mismatch prints readably. Formatting also reports misuse to the log, so its
 * tests place a LogCapture around each call and compare the captured lines as well as the returned
 * text.
 */
#include "runtime/text.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/log.h"
#include "support/expect_raises.h"
#include "support/log_capture.h"

namespace quor {
namespace {

using ::quor::testing::LogCapture;
using ::quor::testing::LoggedLine;
using ::quor::testing::utf8;

TEST(FormatMessageTest, ReplacesPlaceholders) {
  struct Case {
    const char16_t* format;
    std::vector<MessageArgument> arguments;
    const char* expected;
  };
  // Placeholders are a single character, with a standing for the tenth argument. %0 inserts the
  // whole format text without expanding it again, so <%0> becomes < then <%0> then >. The forms %-
  // and %. produce nothing.
  const Case cases[] = {
      {u"Installing %1 into %2", {u"A", u"B"}, "Installing A into B"},
      {u"%2 before %1, %1 again", {u"A", u"B"}, "B before A, A again"},
      {u"100%% done", {}, "100% done"},
      {u"<%0>", {}, "<<%0>>"},
      {u"%a|%A", {u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"ten"}, "ten|ten"},
      {u"got %1", {std::nullopt}, "got null"},
      {u"a%-b%.c%1", {u"x"}, "abcx"},
      {u"no placeholders", {}, "no placeholders"},
  };
  for (const Case& c : cases) {
    // Created anew for each case, so lines logged by one format cannot count against the next.
    LogCapture capture;
    EXPECT_EQ(utf8(formatMessage(c.format, c.arguments)), c.expected) << utf8(c.format);
    EXPECT_TRUE(capture.lines().empty()) << utf8(c.format);
  }
  LogCapture capture;
  EXPECT_EQ(utf8(formatMessage1(u"[%1]", u"one")), "[one]");
  EXPECT_TRUE(capture.lines().empty());
}

TEST(FormatMessageTest, LogsMisuseOfTheFormat) {
  struct Case {
    const char16_t* format;
    std::vector<MessageArgument> arguments;
    const char* expected;
    std::vector<LoggedLine> lines;
  };
  // Misuse still yields a usable text: a missing argument becomes nothing and a trailing % is
  // dropped. Faults in the format itself log at the flagged warning level, surplus arguments at
  // the plain one.
  const Case cases[] = {
      {u"Installing %1 into %2",
       {u"A"},
       "Installing A into ",
       {{kLevelWarningFlagged, u"StringMisc", u"",
         u"Format Installing %1 into %2 refer to argument larger than given."}}},
      {u"Installing %1 into %2",
       {u"A", u"B", u"C"},
       "Installing A into B",
       {{kLevelWarning, u"StringMisc", u"",
         u"Too many (unused) arguments to format string: Installing %1 into %2"}}},
      {u"50%",
       {},
       "50",
       {{kLevelWarningFlagged, u"StringMisc", u"", u"Format 50% ends with a single %"}}},
      {u"plain",
       {u"x"},
       "plain",
       {{kLevelWarning, u"StringMisc", u"", u"Too many (unused) arguments to format string: plain"}}},
      // %0 is an entry too, but not an argument.
      {u"%0",
       {u"x"},
       "%0",
       {{kLevelWarning, u"StringMisc", u"", u"Too many (unused) arguments to format string: %0"}}},
  };
  for (const Case& c : cases) {
    LogCapture capture;
    EXPECT_EQ(utf8(formatMessage(c.format, c.arguments)), c.expected) << utf8(c.format);
    EXPECT_EQ(capture.lines(), c.lines) << utf8(c.format);
  }
}

TEST(QuoteArgumentTest, FollowsTheCommandLineSplittingRule) {
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"abc", u"abc"},
      {u"C:\\dir\\", u"C:\\dir\\"},
      {u"", u"\"\""},
      {u"C:\\Program Files\\x", u"\"C:\\Program Files\\x\""},
      {u"C:\\my dir\\", u"\"C:\\my dir\\\\\""},
      {u"say \"hi\"", u"\"say \\\"hi\\\"\""},
      {u"a\"b", u"\"a\\\"b\""},
      {u"a\\\\\"b", u"\"a\\\\\\\\\\\"b\""},  // two backslashes before a quote become five
      {u"tab\there", u"\"tab\there\""},
      {u"a\\b c", u"\"a\\b c\""},  // backslashes not before a quote stay single
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(utf8(quoteArgument(text)), utf8(expected)) << utf8(text);
  }
  std::vector<std::u16string> arguments = {u"-inv:installer", u"C:\\a b", u""};
  // Rewrites the vector in place. The empty argument must become a pair of quotes, or it would
  // vanish from the command line and shift those after it.
  quoteArguments(arguments);
  EXPECT_EQ(arguments, (std::vector<std::u16string>{u"-inv:installer", u"\"C:\\a b\"", u"\"\""}));
}

TEST(QuoteCharTest, EscapesWhatCannotBeShown) {
  // Everything outside ASCII is escaped, even a letter such as U+00E9 that isPrintable accepts.
  // Above U+FFFF the escape is a surrogate pair: 0x1F600 - 0x10000 = 0xF600, whose upper ten bits
  // 0x3D give d83d and lower ten bits 0x200 give de00.
  const std::pair<char32_t, const char16_t*> cases[] = {
      {u'a', u"'a'"},
      {u'\t', u"'\\t'"},
      {u'\n', u"'\\n'"},
      {u'\r', u"'\\r'"},
      {u'\'', u"'\\''"},
      {u'\\', u"'\\\\'"},
      {u'"', u"'\"'"},
      {0x00E9, u"'\\u00e9'"},
      {0x0001, u"'\\u0001'"},
      {0x007F, u"'\\u007f'"},
      {0x20AC, u"'\\u20ac'"},
      {0x1F600, u"'\\ud83d\\ude00'"},
  };
  for (const auto& [c, expected] : cases) {
    EXPECT_EQ(utf8(quoteChar(c)), utf8(expected)) << static_cast<unsigned>(c);
  }
}

TEST(IsPrintableTest, ClassifiesByRangeAndCategory) {
  // The plain space passes, but the no-break space U+00A0 and the ideographic space do not.
  const std::pair<char32_t, bool> cases[] = {
      {u' ', true},     {u'~', true},     {0x1F, false},    {0x7F, false},  {0xA0, false},
      {0xE9, true},     {0x4E2D, true},   {0x1F600, true},  {0xFFF0, false}, {0xFFFD, false},
      {0xFFFF, false},
      // By category: private use, surrogate, format, line separator, unassigned.
      {0xE000, false},  {0xD800, false},  {0x00AD, false},  {0x2028, false}, {0x0378, false},
      {0x3000, false},  // ideographic space
      // Non-spacing marks only below U+F000.
      {0x0300, true},   {0xFE00, false},
  };
  for (const auto& [c, expected] : cases) {
    EXPECT_EQ(isPrintable(c), expected) << std::hex << static_cast<unsigned>(c);
  }
}

TEST(GroupingTest, CountsGroupOutsideFourDigits) {
  // Four digits stay ungrouped and the sign is not counted, so -9999 has no mark. INT64_MIN is
  // here because negating it overflows a signed 64-bit integer.
  const std::pair<std::int64_t, const char*> cases[] = {
      {12'345, "12'345"}, {9'999, "9999"},   {-9'999, "-9999"},
      {-10'000, "-10'000"}, {1'234'567, "1'234'567"}, {0, "0"},
      {INT64_MIN, "-9'223'372'036'854'775'808"},
  };
  for (const auto& [n, expected] : cases) {
    EXPECT_EQ(utf8(formatCount(n)), expected);
  }
  EXPECT_EQ(utf8(groupThousands(u"1234567", u',')), "1,234,567");
}

TEST(HexTest, LowerCaseWithoutLeadingZeros) {
  // Zero must keep one digit although leading zeros are dropped.
  EXPECT_EQ(utf8(hex64(0)), "0");
  EXPECT_EQ(utf8(hex32(255)), "ff");
  EXPECT_EQ(utf8(hex32(0xDEADBEEF)), "deadbeef");
  EXPECT_EQ(utf8(hex64(UINT64_MAX)), "ffffffffffffffff");
}

TEST(ListTest, BraceListJoinAndSplit) {
  const std::vector<std::u16string> items = {u"a", u"b", u"c"};
  EXPECT_EQ(utf8(braceList(items)), "{a,b,c}");
  EXPECT_EQ(utf8(braceList(items, u", ")), "{a, b, c}");
  EXPECT_EQ(utf8(braceList(std::vector<std::u16string>{})), "{}");
  // A null list reads differently from an empty one; the cast gives the null pointer a list type.
  EXPECT_EQ(utf8(braceList(static_cast<const std::vector<std::u16string>*>(nullptr))), "(null)");
  const std::vector<std::optional<std::u16string>> withAbsent = {u"a", std::nullopt};
  EXPECT_EQ(utf8(braceList(withAbsent)), "{a,null}");

  EXPECT_EQ(utf8(joinStrings(std::vector<std::u16string>{}, u';')), "");
  EXPECT_EQ(utf8(joinStrings(std::vector<std::u16string>{u"x"}, u';')), "x");
  EXPECT_EQ(utf8(joinStrings(items, u';')), "a;b;c");

  using Pieces = std::vector<std::u16string>;
  // Four separators make five pieces when empty ones are kept, including those at both ends.
  EXPECT_EQ(splitString(u";a;;b;", u';', true), (Pieces{u"", u"a", u"", u"b", u""}));
  EXPECT_EQ(splitString(u";a;;b;", u';', false), (Pieces{u"a", u"b"}));
  // An empty text is one empty piece when empties are kept, and no piece otherwise.
  EXPECT_EQ(splitString(u"", u';', true), (Pieces{u""}));
  EXPECT_EQ(splitString(u"", u';', false), Pieces{});
  EXPECT_EQ(splitString(u"abc", u';', false), (Pieces{u"abc"}));
}

}  // namespace
}  // namespace quor
