#include "formats/char_decoder.h"

#include <gtest/gtest.h>

#include "formats/quor_buffer.h"
#include "formats/string_char_source.h"
#include "support/expect_raises.h"
#include "support/unit_text.h"

namespace quor {
namespace {

using testing::utf8;

using testing::bytesOf;
using testing::hexUnits;

// What a reader sees: the units, then the end ("") or a failure's message.
struct Outcome {
  std::string units;
  std::string failure;
};

Outcome drain(CharSource& source) {
  std::u16string units;
  try {
    for (;;) units.push_back(source.read());
  } catch (const EndOfDataError&) {
    return {hexUnits(units), ""};
  } catch (const FormatError& failure) {
    return {hexUnits(units), utf8(failure.message())};
  }
}

Outcome decodeAll(std::optional<std::u16string_view> name, Bytes bytes) {
  QuorBuffer buffer(std::move(bytes));
  std::unique_ptr<CharSource> decoder = decoderFor(name, buffer);
  return drain(*decoder);
}

struct Case {
  const char16_t* name;
  Bytes in;
  std::u16string units;
  const char* failure;  // "" when the input simply ends
};

void expectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Outcome outcome = decodeAll(c.name, c.in);
    EXPECT_EQ(outcome.units, hexUnits(c.units)) << utf8(c.name) << " case " << (&c - &cases[0]);
    EXPECT_EQ(outcome.failure, c.failure) << utf8(c.name) << " case " << (&c - &cases[0]);
  }
}

constexpr const char* kEofChar = "EOF in the middle of a character";
constexpr const char* kEofUtf = "EOF in the middle of an UTF sequence";

TEST(CharDecoder, Autodetection) {
  const char16_t* a = u"AUTODETECT";
  expectCases({
      {a, {}, u"", ""},
      {a, bytesOf({'<', '?', 'x'}), u"<?x", ""},
      // An ASCII byte then a zero: UTF-16LE takes over from the second unit.
      {a, bytesOf({0x3C, 0x00, 0x3F, 0x00}), u"<?", ""},
      {a, bytesOf({0x3C, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00}), u"<?", ""},
      {a, bytesOf({0x3C, 0x00}), u"<", ""},
      {a, bytesOf({0x3C, 0x00, 0x3F}), u"<", kEofChar},
      {a, bytesOf({0x3C, 0xC3, 0xA9}), u"<\u00E9", ""},
      // The UTF-8 mark reaches the caller; the little-endian marks do not.
      {a, bytesOf({0xEF, 0xBB, 0xBF, 0x3C}), u"\uFEFF<", ""},
      {a, bytesOf({0xFE, 0xFF, 0x00, 0x3C}), u"\uFEFF<", ""},
      {a, bytesOf({0xFF, 0xFE, 0x3C, 0x00}), u"<", ""},
      {a, bytesOf({0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE}), u"\U0001F600", ""},
      {a, bytesOf({0xFF, 0xFE, 0x00, 0x00, 0x3C, 0x00, 0x00, 0x00}), u"<", ""},
      {a, bytesOf({0xFF, 0xFE, 0x00, 0x00, 0x00, 0xF6, 0x01, 0x00}), u"\U0001F600", ""},
      {a, bytesOf({0xFF, 0xFE}), u"", ""},
      {a, bytesOf({0xFF, 0xFE, 0x00, 0x00}), u"", ""},
      {a, bytesOf({0xFF, 0xFE, 0x3C}), u"", kEofChar},
      {a, bytesOf({0xFE, 0x41}), u"", "Unrecognized byte-order mark"},
      {a, bytesOf({0xFF, 0x41}), u"", "Unrecognized byte-order mark"},
      {a, bytesOf({0xFE}), u"", kEofChar},
      {a, bytesOf({0x00, 0x3C, 0x00, 0x3F}), u"<?", ""},
      {a, bytesOf({0x00, 0x00, 0x00, 0x3C, 0x00, 0x00, 0x00, 0x3F}), u"<?", ""},
      {a, bytesOf({0x00}), u"", kEofChar},
      {a, bytesOf({0x00, 0x00, 0x00}), u"", kEofChar},
      {a, bytesOf({0xC3, 0xA9, 0x3C}), u"\u00E9<", ""},
      {a, bytesOf({0x80}), u"", "Illegal UTF-8 start 128"},
  });
  // An absent name autodetects too.
  EXPECT_EQ(decodeAll(std::nullopt, bytesOf({0xFF, 0xFE, 0x3C, 0x00})).units, hexUnits(u"<"));
}

TEST(CharDecoder, Utf8) {
  const char16_t* u = u"UTF-8";
  expectCases({
      {u, bytesOf({'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC}), u"a\u00E9\u20AC", ""},
      {u, bytesOf({0xC0, 0x80}), std::u16string(1, u'\0'), ""},
      {u, bytesOf({0xC1, 0x81}), u"", "Overlong UTF-8 encoding of 65"},
      {u, bytesOf({0xE0, 0x80, 0x80}), u"", "Overlong UTF-8 encoding of 0"},
      {u, bytesOf({0xF0, 0x8F, 0xBF, 0xBF}), u"", "Overlong UTF-8 encoding of 65535"},
      {u, bytesOf({0xE0, 0x41}), u"", "Illegal UTF-8 continuation 65"},
      {u, bytesOf({0xF0, 0x9F, 0x98, 0x80, 'x'}), u"\U0001F600x", ""},
      {u, bytesOf({0xF4, 0x90, 0x80, 0x80}), u"", "Non-unicode codepoint 1114112"},
      {u, bytesOf({0xF7, 0xBF, 0xBF, 0xBF}), u"", "Non-unicode codepoint 2097151"},
      {u, bytesOf({0xF8}), u"", "Illegal UTF-8 start 248"},
      {u, bytesOf({'a', 0xBF}), u"a", "Illegal UTF-8 start 191"},
      {u, bytesOf({0xE4, 0xB8}), u"", kEofUtf},
      {u, bytesOf({0xED, 0xA0, 0x80}), std::u16string(1, 0xD800), ""},
      {u, bytesOf({0xEF, 0xBB, 0xBF, 'A'}), u"\uFEFFA", ""},
  });
}

TEST(CharDecoder, FixedDecoders) {
  expectCases({
      {u"US-ASCII", bytesOf({0x41, 0x7F}), u"A\u007F", ""},
      {u"US-ASCII", bytesOf({0x41, 0x80}), u"A", "Not 7-bit ASCII: 128"},
      {u"ISO-8859-1", bytesOf({0x41, 0xA0, 0xE9, 0xFF}), u"A\u00A0\u00E9\u00FF", ""},
      {u"ISO-8859-1", bytesOf({0x9F}), u"", "Invalid ISO-8859-1 byte: 159"},
      {u"ISO-8859-2", bytesOf({0x41, 0xA1, 0xB3, 0xE6, 0xFF}), u"A\u0104\u0142\u0107\u02D9", ""},
      {u"ISO-8859-2", bytesOf({0x80}), u"", "Invalid ISO-8859-2 byte: 128"},
      {u"UTF-16BE", bytesOf({0x00, 0x41, 0xD8, 0x3D}), std::u16string{u'A', 0xD83D}, ""},
      {u"UTF-16BE", bytesOf({0x00, 0x41, 0x00}), u"A", kEofChar},
      {u"UTF-16LE", bytesOf({0x41, 0x00, 0x00, 0xDE}), std::u16string{u'A', 0xDE00}, ""},
      {u"UTF-16LE", bytesOf({0x41}), u"", kEofChar},
      {u"UTF-32BE", bytesOf({0x00, 0x01, 0xF6, 0x00, 0x00, 0x00, 0x00, 0x41}), u"\U0001F600A", ""},
      {u"UTF-32BE", bytesOf({0x00, 0x11, 0x00, 0x00}), u"", "Non-unicode codepoint 1114112"},
      {u"UTF-32BE", bytesOf({0xFF, 0xFF, 0xFF, 0xFF}), u"", "Non-unicode codepoint 4294967295"},
      {u"UTF-32BE", bytesOf({0x00, 0x00, 0x00}), u"", kEofChar},
      {u"UTF-32LE", bytesOf({0x41, 0x00, 0x00, 0x00, 0x00, 0xF6, 0x01, 0x00}), u"A\U0001F600", ""},
      {u"UTF-32LE", bytesOf({0x41, 0x00, 0x00, 0x00, 0x41}), u"A", kEofChar},
  });
}

TEST(CharDecoder, UndeterminedByteOrder) {
  expectCases({
      {u"UTF-16", bytesOf({0xFF, 0xFE, 0x41, 0x00}), u"\uFEFFA", ""},
      {u"UTF-16", bytesOf({0xFE, 0xFF, 0x00, 0x41}), u"\uFEFFA", ""},
      {u"UTF-16", bytesOf({0x00, 0x41, 0x00, 0x42}), u"AB", ""},
      {u"UTF-16", bytesOf({0x41, 0x00, 0x42, 0x00}), u"AB", ""},
      {u"ISO-10646-UCS-2", bytesOf({0x41, 0x42}), u"", "Cannot detect UTF-16 byte order"},
      {u"UTF-16", bytesOf({0x41}), u"", kEofChar},
      {u"UTF-32", bytesOf({0xFF, 0xFE, 0x00, 0x00, 0x41, 0x00, 0x00, 0x00}), u"\uFEFFA", ""},
      {u"UTF-32", bytesOf({0x00, 0x00, 0xFE, 0xFF, 0x00, 0x00, 0x00, 0x41}), u"\uFEFFA", ""},
      {u"UTF-32", bytesOf({0x41, 0x00, 0x00, 0x00}), u"A", ""},
      {u"ISO-10646-UCS-4", bytesOf({0x41, 0x00, 0x01, 0x00}), u"",
       "Cannot detect UTF-32 byte order"},
      {u"UTF-32", bytesOf({0x41, 0x00, 0x00}), u"", kEofChar},
  });
}

// Every cut of a well-formed input gives a prefix of its units and then
// ends or fails with the EOF message; nothing is read past the buffer.
TEST(CharDecoder, EveryTruncationEndsCleanly) {
  struct Sample {
    const char16_t* name;
    Bytes in;
    const char* eofMessage;
  } samples[] = {
      {u"UTF-8", bytesOf({'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80}), kEofUtf},
      {u"AUTODETECT", bytesOf({0xFF, 0xFE, 0x00, 0x00, 0x00, 0xF6, 0x01, 0x00, 0x41, 0, 0, 0}),
       kEofChar},
      {u"AUTODETECT", bytesOf({0x3C, 0x00, 0x3F, 0x00, 0x3D, 0xD8, 0x00, 0xDE}), kEofChar},
      {u"UTF-32", bytesOf({0x00, 0x00, 0xFE, 0xFF, 0x00, 0x01, 0xF6, 0x00}), kEofChar},
      {u"UTF-16", bytesOf({0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00}), kEofChar},
  };
  for (const Sample& s : samples) {
    const std::string full = decodeAll(s.name, s.in).units;
    for (std::size_t cut = 0; cut < s.in.size(); ++cut) {
      Outcome outcome = decodeAll(s.name, Bytes(s.in.begin(), s.in.begin() + cut));
      EXPECT_EQ(full.compare(0, outcome.units.size(), outcome.units), 0) << utf8(s.name) << cut;
      if (!outcome.failure.empty()) {
        EXPECT_EQ(outcome.failure, s.eofMessage) << cut;
      }
    }
  }
}

TEST(CharDecoder, NamesAndContentTypes) {
  struct Case {
    std::u16string in;
    const char* normalized;
  } cases[] = {
      {u"utf_8", "UTF-8"},
      {u" \t utf-8 \r\n", "UTF-8"},
      {u"text/xml; charset=\"utf-8\"", "UTF-8"},
      {u"Text/XML;Charset=ISO_8859_1", "ISO-8859-1"},
      {u"text/xml; charset=utf-8; q=1", "UTF-8"},
      {u"text/xml;\u00A0charset=utf-16\u2028", "UTF-16"},
      {u"text/xml; format=flowed", "AUTODETECT"},
      // A MIME type without parameters is a content type too (never a charset name).
      {u"text/xml", "AUTODETECT"},
      {u"text/xml;charset=\"\"", "\"\""},
      {u"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8(normalizeCharsetName(c.in)), c.normalized) << utf8(c.in);

  QuorBuffer buffer(Bytes{});
  EXPECT_RAISES(decoderFor(u"koi8-r", buffer), UnsupportedCharsetError, u"KOI8-R");
  EXPECT_RAISES(decoderFor(u"text/html; charset=windows_1252", buffer), UnsupportedCharsetError,
                u"WINDOWS-1252");
  EXPECT_RAISES(decoderFor(u"", buffer), UnsupportedCharsetError, u"");
  EXPECT_EQ(decodeAll(u"utf8", bytesOf({0xC0, 0x80})).units, "0000");
  EXPECT_EQ(decodeAll(u" iso-8859-2 ", bytesOf({0xA1})).units, "0104");
}

// ---------------------------------------------------------------- switching

TEST(CharDecoderSwitch, AsciiStartedUtf8SwitchesUntilItsFirstHighByte) {
  QuorBuffer buffer(bytesOf({'<', '?', 0xE9, 0xA1}));
  std::unique_ptr<CharSource> decoder = decoderFor(u"AUTODETECT", buffer);
  EXPECT_TRUE(decoder->canSwitchEncoding());  // nothing read yet
  EXPECT_EQ(decoder->read(), u'<');
  EXPECT_TRUE(decoder->canSwitchEncoding());  // ASCII seen, no delegate
  EXPECT_EQ(decoder->read(), u'?');
  EXPECT_TRUE(decoder->canSwitchEncoding());  // switchable UTF-8
  EXPECT_EQ(decoder->switchEncoding(u"iso-8859-2"), nullptr);  // delegate replaced inside
  EXPECT_FALSE(decoder->canSwitchEncoding());
  EXPECT_EQ(drain(*decoder).units, hexUnits(u"\u00E9\u0104"));
}

TEST(CharDecoderSwitch, HighByteEndsSwitchability) {
  QuorBuffer buffer(bytesOf({'<', 0xC3, 0xA9, 0xA1}));
  std::unique_ptr<CharSource> decoder = decoderFor(std::nullopt, buffer);
  decoder->read();
  EXPECT_EQ(decoder->read(), 0xE9);
  EXPECT_FALSE(decoder->canSwitchEncoding());
  EXPECT_EQ(decoder->switchEncoding(u"ISO-8859-1"), nullptr);
  EXPECT_EQ(drain(*decoder).failure, "Illegal UTF-8 start 161");  // still UTF-8
}

TEST(CharDecoderSwitch, DecodersThatCannotSwitch) {
  struct Case {
    const char16_t* name;
    Bytes in;
  } cases[] = {
      {u"UTF-8", bytesOf({'<', '?'})},
      {u"US-ASCII", bytesOf({'<', '?'})},
      {u"AUTODETECT", bytesOf({0x3C, 0x00, 0x3F, 0x00})},  // became UTF-16LE
      {u"AUTODETECT", bytesOf({0xEF, 0xBB, 0xBF, '<'})},   // UTF-8 from its mark
      {u"UTF-16", bytesOf({0x3C, 0x00, 0x3F, 0x00})},
  };
  for (const Case& c : cases) {
    QuorBuffer buffer(Bytes(c.in));
    std::unique_ptr<CharSource> decoder = decoderFor(c.name, buffer);
    decoder->read();
    decoder->read();
    EXPECT_FALSE(decoder->canSwitchEncoding()) << utf8(c.name);
    EXPECT_EQ(decoder->switchEncoding(u"ISO-8859-1"), nullptr) << utf8(c.name);
  }
}

TEST(CharDecoderSwitch, UnknownNameKeepsTheDecoder) {
  QuorBuffer buffer(bytesOf({'<', '?', 'x'}));
  std::unique_ptr<CharSource> decoder = decoderFor(u"AUTODETECT", buffer);
  decoder->read();
  decoder->read();
  EXPECT_RAISES(decoder->switchEncoding(u"klingon"), UnsupportedCharsetError, u"KLINGON");
  EXPECT_TRUE(decoder->canSwitchEncoding());
  EXPECT_EQ(decoder->read(), u'x');
}

TEST(CharDecoderSwitch, DelegateHandedOverOnceChosen) {
  QuorBuffer buffer(bytesOf({'<', '?', 'x', 0xE9}));
  std::unique_ptr<CharSource> decoder = decoderFor(u"AUTODETECT", buffer);
  EXPECT_EQ(decoder->read(), u'<');
  EXPECT_EQ(decoder->takeDelegate(), nullptr);  // still detecting
  EXPECT_EQ(decoder->read(), u'?');
  std::unique_ptr<CharSource> direct = decoder->takeDelegate();
  ASSERT_NE(direct, nullptr);
  EXPECT_EQ(direct->read(), u'x');
  EXPECT_TRUE(direct->canSwitchEncoding());
  std::unique_ptr<CharSource> latin1 = direct->switchEncoding(u"ISO-8859-1");
  ASSERT_NE(latin1, nullptr);  // a plain decoder hands back its replacement
  EXPECT_EQ(latin1->read(), 0xE9);
}

TEST(StringCharSource, UnitsThenEndOfData) {
  StringCharSource source(u"a\U0001F600");
  EXPECT_EQ(drain(source).units, hexUnits(u"a\U0001F600"));
  EXPECT_RAISES(source.read(), EndOfDataError, u"StringCharSource empty on read()");
  EXPECT_FALSE(source.canSwitchEncoding());
  EXPECT_EQ(source.switchEncoding(u"UTF-8"), nullptr);
}

}  // namespace
}  // namespace quor
