#include "formats/charsets.h"

#include <gtest/gtest.h>

#include <random>

#include "support/expect_raises.h"
#include "support/unit_text.h"

namespace quor {
namespace {

using testing::bytesOf;
using testing::hexUnits;

std::string hexBytes(const Bytes& bytes) {
  std::string out;
  char piece[8];
  for (std::uint8_t b : bytes) {
    std::snprintf(piece, sizeof piece, "%s%02X", out.empty() ? "" : " ", unsigned(b));
    out += piece;
  }
  return out;
}

TEST(DecodeUtf8, ReplacesAndDropsAsTheRulesSay) {
  struct Case {
    const char* what;
    Bytes in;
    std::u16string expected;
  } cases[] = {
      {"empty", {}, u""},
      {"two-byte", bytesOf({0xC3, 0xA9}), u"\u00E9"},
      {"cut lead before ASCII", bytesOf({0xC3, 0x41}), u"\uFFFDA"},
      {"stray continuation", bytesOf({0x80, 0x41}), u"A"},
      {"stray continuations in text", bytesOf({0x61, 0xBF, 0x80, 0x62}), u"ab"},
      {"four-byte", bytesOf({0xF0, 0x9F, 0x98, 0x80}), u"\U0001F600"},
      {"two-byte U+0000 is overlong here", bytesOf({0xC0, 0x80}), u"\uFFFD"},
      {"three-byte overlong", bytesOf({0xE0, 0x80, 0x80}), u"\uFFFD"},
      {"four-byte overlong", bytesOf({0xF0, 0x8F, 0xBF, 0xBF}), u"\uFFFD"},
      {"smallest three-byte", bytesOf({0xE0, 0xA0, 0x80}), u"\u0800"},
      {"largest", bytesOf({0xF4, 0x8F, 0xBF, 0xBF}), u"\U0010FFFF"},
      {"above U+10FFFF", bytesOf({0xF4, 0x90, 0x80, 0x80}), u"\uFFFD"},
      {"lead F5", bytesOf({0xF5, 0x80, 0x80, 0x80}), u"\uFFFD"},
      // With four payload bits F8 reaches beyond U+10FFFF; three would give U+10000.
      {"lead F8 keeps four bits", bytesOf({0xF8, 0x90, 0x80, 0x80}), u"\uFFFD"},
      {"lead FF at the end", bytesOf({0xFF}), u"\uFFFD"},
      {"encoded surrogate passes", bytesOf({0xED, 0xA0, 0x80}), std::u16string(1, 0xD800)},
      {"ends inside a sequence", bytesOf({0x41, 0xE4, 0xB8}), u"A\uFFFD"},
      {"ends after a lead, nothing after", bytesOf({0xC3}), u"\uFFFD"},
      {"non-continuation examined again", bytesOf({0xE4, 0xB8, 0xC3, 0xA9}), u"\uFFFD\u00E9"},
      {"lead interrupted by lead", bytesOf({0xF0, 0xF0, 0x9F, 0x98, 0x80}),
       u"\uFFFD\U0001F600"},
      {"7-bit runs around a character",
       bytesOf({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 0xC3, 0xA9, 'a', 'b', 'c',
                'd', 'e', 'f', 'g', 'h', 'i'}),
       u"0123456789\u00E9abcdefghi"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hexUnits(decodeUtf8(c.in)), hexUnits(c.expected)) << c.what;
  }
}

TEST(DecodeUtf8, SevenBitCopiesEveryByte) {
  Bytes in;
  for (int i = 0; i < 1000; ++i) in.push_back(static_cast<std::uint8_t>(i % 128));
  std::u16string out = decodeUtf8(in);
  ASSERT_EQ(out.size(), in.size());
  for (std::size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], in[i]) << i;
}

TEST(DecodeUtf8, RangeOfAnArray) {
  Bytes in = bytesOf({'x', 0xC3, 0xA9, 'y'});
  EXPECT_EQ(hexUnits(decodeUtf8(in, 1, 2)), hexUnits(u"\u00E9"));
  EXPECT_EQ(decodeUtf8(in, 4, 0), u"");
  EXPECT_RAISES(decodeUtf8(in, 3, 2), IndexError, u"Range 3 + 2 outside 4-byte array");
  EXPECT_RAISES(decodeUtf8(in, 5, 0), IndexError, u"Range 5 + 0 outside 4-byte array");
}

TEST(EncodeUtf8, StandardFormsAndUnpairedSurrogates) {
  struct Case {
    std::u16string in;
    Bytes expected;
  } cases[] = {
      {u"", {}},
      {u"A\u007F", bytesOf({0x41, 0x7F})},
      {u"\u0080", bytesOf({0xC2, 0x80})},
      {u"\u07FF", bytesOf({0xDF, 0xBF})},
      {u"\u0800", bytesOf({0xE0, 0xA0, 0x80})},
      {u"\uFFFF", bytesOf({0xEF, 0xBF, 0xBF})},
      {u"\U0001F600", bytesOf({0xF0, 0x9F, 0x98, 0x80})},
      {u"\U0010FFFF", bytesOf({0xF4, 0x8F, 0xBF, 0xBF})},
      {std::u16string(1, 0xD800), bytesOf({0xED, 0xA0, 0x80})},
      {std::u16string{0xDC00, 0xD800}, bytesOf({0xED, 0xB0, 0x80, 0xED, 0xA0, 0x80})},
      {std::u16string{u'a', 0xD83D}, bytesOf({0x61, 0xED, 0xA0, 0xBD})},
      {std::u16string{0xD83D, u'a', 0xDE00}, bytesOf({0xED, 0xA0, 0xBD, 0x61, 0xED, 0xB8, 0x80})},
  };
  for (const Case& c : cases) {
    Bytes out = encodeUtf8(c.in);
    EXPECT_EQ(hexBytes(out), hexBytes(c.expected)) << hexUnits(c.in);
    EXPECT_EQ(encodeUtf8String(c.in), std::string(c.expected.begin(), c.expected.end()));
  }
}

// Whole sequences only: a cut never leaves half a character.
TEST(EncodeUtf8, PrefixThatFitsAFixedBuffer) {
  const std::u16string text = u"a\u00E9\U0001F600\u0800";  // 1, 2, 4 and 3 bytes
  const struct {
    std::size_t capacity;
    const char* expected;
  } cases[] = {
      {0, ""},
      {1, "a"},
      {2, "a"},
      {3, "a\xC3\xA9"},
      {6, "a\xC3\xA9"},
      {7, "a\xC3\xA9\xF0\x9F\x98\x80"},
      {10, "a\xC3\xA9\xF0\x9F\x98\x80\xE0\xA0\x80"},
      {64, "a\xC3\xA9\xF0\x9F\x98\x80\xE0\xA0\x80"},
  };
  for (const auto& c : cases) {
    char out[64];
    std::size_t written = encodeUtf8Prefix(text, out, c.capacity);
    EXPECT_EQ(std::string(out, written), std::string(c.expected)) << c.capacity;
  }
}

TEST(Utf8, EveryCodePointRoundTrips) {
  std::u16string all;
  for (char32_t c = 0; c < 0x110000; ++c) {
    if (c < 0x10000) {
      all.push_back(static_cast<char16_t>(c));
    } else {
      all.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      all.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  // Lone surrogates in the BMP stretch are written in their own form and read back.
  EXPECT_TRUE(decodeUtf8(encodeUtf8(all)) == all);
}

TEST(Utf8, RandomUnitsRoundTripIncludingLoneSurrogates) {
  std::mt19937 random(42);
  std::uniform_int_distribution<int> pick(0, 9);
  for (int round = 0; round < 200; ++round) {
    std::u16string text;
    for (int i = 0; i < 64; ++i) {
      switch (pick(random)) {
        case 0: text.push_back(static_cast<char16_t>(0xD800 + random() % 0x800)); break;
        case 1: text.push_back(static_cast<char16_t>(0x80 + random() % 0x780)); break;
        case 2: text.push_back(static_cast<char16_t>(0x800 + random() % 0xF800)); break;
        default: text.push_back(static_cast<char16_t>(random() % 0x80)); break;
      }
    }
    Bytes bytes = encodeUtf8(text);
    ASSERT_EQ(hexUnits(decodeUtf8(bytes)), hexUnits(text));
    ASSERT_EQ(bytes.size(), bytes.capacity());  // sized exactly
  }
}

}  // namespace
}  // namespace quor
