/*
 * Pins down how setting texts become numbers and booleans, including the exact wording of each
 * failure. The int and long parsers share a syntax of signs, apostrophe groups, hex and scale
 * suffixes, and differ in their limits and in the base32 form that is accepted for long alone.
 * Tables pair a text with either its value or the inner part of the message, and the loops add the
 * outer part. The last test covers the variant that returns a default instead of raising.
 */
#include "runtime/settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "support/expect_raises.h"

namespace quor {
namespace {

using ::quor::testing::utf8;

constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();
// The magnitude 9223372036854775808 fits no signed 64-bit type, so this value cannot be written as
// a negated literal.
constexpr std::int64_t kLongMin = std::numeric_limits<std::int64_t>::min();

TEST(ParseIntTest, AcceptsTheNumberSyntax) {
  // A bare suffix scales by powers of 1000 and one with i by powers of 1024, so 512Mi is 512 *
  // 1048576. Groups have three decimal or four hex digits, counted from the right before the point
  // and from the left after it. Hex gives the bit pattern, which is why 0xFFFFFFFF is -1. The sign
  // counts in the range check: -2Gi fits although 2Gi does not.
  const std::pair<const char16_t*, std::int32_t> cases[] = {
      {u"0", 0},
      {u"7", 7},
      {u"010", 10},  // no octal
      {u"  42\t", 42},
      {u"-  42", -42},
      {u" - 42 ", -42},
      {u"512M", 512'000'000},
      {u"512Mi", 536'870'912},
      {u"3K", 3'000},
      {u"3k", 3'000},
      {u"3 Ki", 3'072},
      {u"1G", 1'000'000'000},
      {u"1.5K", 1'500},
      {u"1.5", 1},
      {u"2.", 2},
      {u".5K", 500},
      {u"1.234567M", 1'234'567},
      {u"1.0000001K", 1'000},  // fraction beyond the scale is dropped
      {u"1'000", 1'000},
      {u"1'000'000", 1'000'000},
      {u"-1'000", -1'000},
      {u"'100", 100},
      {u"1'234.567'8M", 1'234'567'800},
      {u"0x7fff'ffff", 2'147'483'647},
      {u"0x1'0000", 65'536},
      {u"0XfF", 255},
      {u"0xFFFFFFFF", -1},
      {u"0x80000000", kIntMin},
      {u"-0x10", -16},
      {u"2147483647", 2'147'483'647},
      {u"-2147483648", kIntMin},
      {u"-2Gi", kIntMin},
      {u"1Gi", 1 << 30},
      {u"\u0661\u0662", 12},  // Arabic-Indic digits are digits too
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(parseInt(text), expected) << utf8(text);
  }
}

TEST(ParseIntTest, NamesWhatIsWrong) {
  // Sign, blanks and prefix are taken off first, so a lone minus or 0x counts as empty. The size
  // messages depend on the unsigned range: 2147483648 still fits 32 bits and is only too large for
  // a signed int, while 4294967296 does not fit at all. 306783379K would wrap to 1840700984, a
  // plausible positive int, so overflow cannot be detected by looking at the product's sign or
  // size.
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"abc", u"'a' is not a valid digit"},
      {u"", u"Empty string"},
      {u"  ", u"Empty string"},
      {u"-", u"Empty string"},
      {u"0x", u"Empty string"},
      {u"2.5Ki", u"'.' is not a valid digit"},
      {u"1xi", u"'x' is not a valid digit"},
      {u"5i", u"'i' is not a valid digit"},
      {u"0x1g", u"'g' is not a valid digit"},
      {u"1 000", u"' ' is not a valid digit"},
      {u"10'00", u"Missing or misplaced apostrophe"},
      {u"1000'", u"Missing or misplaced apostrophe"},
      {u"'1000", u"Missing or misplaced apostrophe"},
      {u"1'0000", u"Missing or misplaced apostrophe"},
      {u"0x10'000", u"Missing or misplaced apostrophe"},
      {u"2147483648", u"Too large to fit in a signed int"},
      {u"-2147483649", u"Too negative to fit in an int"},
      {u"4294967296", u"Value is too large for an int"},
      {u"0x100000000", u"Value is too large for an int"},
      {u"2Gi", u"Too large to fit in a signed int"},
      {u"4Gi", u"Scaled value is too large for an int"},
      {u"1Ti", u"Binary suffix too large for an int"},
      {u"306783379K", u"Scaled value is too large for an int"},
      {u"3G", u"Too large to fit in a signed int"},
      {u"0z0000000000001", u"'z' is not a valid digit"},
  };
  for (const auto& [text, inner] : cases) {
    // The text is quoted as it was given, with its blanks and sign.
    EXPECT_RAISES(parseInt(text), FormatError,
                  u"Bad integer '" + std::u16string(text) + u"': " + inner);
  }
  EXPECT_RAISES(parseInt(std::nullopt), FormatError, u"Bad integer 'null': null string");
}

TEST(ParseLongTest, UsesTheWiderLimits) {
  // The 0z form takes 13 digits of five bits, lowest digit first: a leading 1 is the value 1, and
  // a 4 in the last place is 4 << 60. That last digit has just four bits left, so twelve v and an
  // f set all 64 bits and give -1.
  const std::pair<const char16_t*, std::int64_t> cases[] = {
      {u"1Ti", std::int64_t{1} << 40},
      {u"4Gi", std::int64_t{4} << 30},
      {u"3G", 3'000'000'000},
      {u"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {u"-9223372036854775808", kLongMin},
      {u"0xFFFFFFFFFFFFFFFF", -1},
      {u"0xffff'ffff'ffff'ffff", -1},
      {u"1E", 1'000'000'000'000'000'000},
      {u"-8Ei", kLongMin},
      {u"0z1000000000000", 1},
      {u"0Z0000000000004", std::int64_t{1} << 62},
      {u"0zvvvvvvvvvvvvf", -1},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(parseLong(text), expected) << utf8(text);
  }
}

TEST(ParseLongTest, NamesWhatIsWrong) {
  // 8Ei is 2^63, one above the signed maximum, though -8Ei is accepted; 16Ei is 2^64 and leaves
  // even the unsigned range.
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"", u"Empty string"},
      {u"1Zi", u"Binary suffix too large for a long"},
      {u"8Ei", u"Too large to fit in a signed long"},
      {u"16Ei", u"Scaled value is too large for a long"},
      {u"9223372036854775808", u"Too large to fit in a signed long"},
      {u"-9223372036854775809", u"Too negative to fit in a long"},
      {u"18446744073709551616", u"Value is too large for a long"},
      {u"1317624576693539402Z", u"Scaled value is too large for a long"},
      {u"10E", u"Too large to fit in a signed long"},
      {u"x", u"'x' is not a valid digit"},
      {u"0z123", u"base32-encoded long must be exactly 13 characters"},
      {u"0Z100000000000w", u"'w' is not a base32 digit"},
      // The prefix counts only at the very start.
      {u" 0z1000000000000", u"'z' is not a valid digit"},
      {u"-0z1000000000000", u"'z' is not a valid digit"},
  };
  for (const auto& [text, inner] : cases) {
    // Unlike the int message, this one starts with a line break.
    EXPECT_RAISES(parseLong(text), FormatError,
                  u"\nBad long '" + std::u16string(text) + u"': " + inner);
  }
}

TEST(ParseBooleanTest, AcceptsExactlyTrueAndFalse) {
  EXPECT_TRUE(parseBoolean(u"true"));
  EXPECT_FALSE(parseBoolean(u"false"));
  // No trimming and no case folding here, in contrast to the number parsers, which skip outer
  // blanks.
  for (const char16_t* text : {u"True", u" true", u"false ", u"1", u""}) {
    EXPECT_RAISES(parseBoolean(text), FormatError,
                  u"Boolean value must be true or false, not " + std::u16string(text));
  }
  EXPECT_RAISES(parseBoolean(std::nullopt), FormatError,
                u"Boolean value must be true or false, not null");
}

TEST(ParseIntOrDefaultTest, AbsorbsBadTexts) {
  EXPECT_EQ(parseIntOrDefault(std::nullopt, -1), -1);
  EXPECT_EQ(parseIntOrDefault(u"abc", -1), -1);
  // Well formed but out of range, which yields the default just as a syntax error does.
  EXPECT_EQ(parseIntOrDefault(u"4294967296", -1), -1);
  EXPECT_EQ(parseIntOrDefault(u" 12 ", -1), 12);
}

}  // namespace
}  // namespace quor
