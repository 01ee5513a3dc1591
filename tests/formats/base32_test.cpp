#include "formats/base32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/expect_raises.h"

namespace quor {
namespace {

using ::quor::testing::utf8;

struct DecodeCase {
  const char16_t* text;
  std::uint64_t value;
};

TEST(Base32Test, DecodesLeastSignificantDigitFirst) {
  const DecodeCase cases[] = {
      {u"1000000000000", 1},
      {u"0000000000001", 1ULL << 60},
      {u"v000000000000", 31},
      {u"V100000000000", 31 + 32},
      {u"0a00000000000", 10 * 32},
      // 13 digits hold 65 bits: the top digit's high bits wrap away.
      {u"vvvvvvvvvvvvf", ~0ULL},
      {u"000000000000v", 15ULL << 60},
      // Other decimal digits count by their value (Arabic-Indic, fullwidth).
      {u"\u0663\uFF12\u06600000000000", 3 + 2 * 32},
  };
  for (const DecodeCase& c : cases) {
    EXPECT_EQ(static_cast<std::uint64_t>(decodeBase32Long(c.text)), c.value) << utf8(c.text);
  }
}

TEST(Base32Test, RejectsOtherLengthsAndCharacters) {
  EXPECT_RAISES(decodeBase32Long(u"100000000000"), FormatError,
                u"base32-encoded long must be exactly 13 characters");
  EXPECT_RAISES(decodeBase32Long(u"10000000000000"), FormatError,
                u"base32-encoded long must be exactly 13 characters");
  EXPECT_RAISES(decodeBase32Long(u""), FormatError,
                u"base32-encoded long must be exactly 13 characters");
  for (const char16_t* text : {u"w000000000000", u"000000w000000", u"000000000000w"}) {
    EXPECT_RAISES(decodeBase32Long(text), FormatError, u"'w' is not a base32 digit");
  }
  EXPECT_RAISES(decodeBase32Long(u"W000000000000"), FormatError, u"'W' is not a base32 digit");
  EXPECT_RAISES(decodeBase32Long(u"00000-0000000"), FormatError, u"'-' is not a base32 digit");
  EXPECT_RAISES(decodeBase32Long(u"0000\u00e900000000"), FormatError,
                u"'\u00e9' is not a base32 digit");
}

}  // namespace
}  // namespace quor
