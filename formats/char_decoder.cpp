/*
 * Turns buffered bytes into UTF-16 units, one per read, with a decoder class for each kind of
 * encoding. decoderFor normalizes a charset name and finds a factory in a table; an autodetecting
 * decoder examines the first bytes, installs a concrete decoder as its delegate and forwards later
 * reads to it. All of them advance the caller's one buffer, so a byte taken by one decoder is gone
 * for the next. The UTF-8 and UTF-32 decoders also hold a low surrogate between reads.
 */
#include "formats/char_decoder.h"

#include <array>
#include <cstdint>

#include "formats/quor_buffer.h"
#include "formats/unicode_tables.h"
#include "runtime/failures.h"
#include "runtime/text.h"

namespace quor {

namespace {

constexpr const char16_t* kEofInCharacter = u"EOF in the middle of a character";
constexpr const char16_t* kEofInUtfSequence = u"EOF in the middle of an UTF sequence";
constexpr char16_t kByteOrderMark = 0xFEFF;

// The first byte of a character: at the end of the buffer its EndOfDataError
// passes, which is how every decoder signals the end of the input.
int firstByte(QuorBuffer& buffer) { return buffer.readUnsignedByte(); }

// A later byte of a character: its absence is malformed input, not the end.
int laterByte(QuorBuffer& buffer, const char16_t* eofMessage) {
  if (buffer.isEmpty()) throw FormatError(eofMessage);
  return buffer.readUnsignedByte();
}

FormatError numbered(std::u16string_view text, std::int64_t n) {
  return FormatError(std::u16string(text) + decimal(n));
}

class CharDecoder : public CharSource {
 public:
  explicit CharDecoder(QuorBuffer& buffer) : buffer_(buffer) {}

 protected:
  // Shared by reference: a decoder created later over the same buffer continues at the byte where
  // the previous one stopped.
  QuorBuffer& buffer_;
};

// ---------------------------------------------------------------- single-byte

class AsciiDecoder final : public CharDecoder {
 public:
  using CharDecoder::CharDecoder;
  char16_t read() override {
    const int b = firstByte(buffer_);
    if (b >= 0x80) throw numbered(u"Not 7-bit ASCII: ", b);
    return static_cast<char16_t>(b);
  }
};

// The characters of bytes 0xA0..0xFF.
using UpperHalf = std::array<char16_t, 96>;

constexpr UpperHalf latin1UpperHalf() {
  UpperHalf half{};
  for (int i = 0; i < 96; ++i) half[i] = static_cast<char16_t>(0xA0 + i);
  return half;
}

// An ISO-8859-1 byte equals its code point, so entry 0x49 is simply 0xA0 + 0x49 = 0xE9.
constexpr UpperHalf kLatin1 = latin1UpperHalf();

constexpr UpperHalf kLatin2 = {
    0x00A0, 0x0104, 0x02D8, 0x0141, 0x00A4, 0x013D, 0x015A, 0x00A7,  // 0xA0
    0x00A8, 0x0160, 0x015E, 0x0164, 0x0179, 0x00AD, 0x017D, 0x017B,  // 0xA8
    0x00B0, 0x0105, 0x02DB, 0x0142, 0x00B4, 0x013E, 0x015B, 0x02C7,  // 0xB0
    0x00B8, 0x0161, 0x015F, 0x0165, 0x017A, 0x02DD, 0x017E, 0x017C,  // 0xB8
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,  // 0xC0
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,  // 0xC8
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,  // 0xD0
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,  // 0xD8
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,  // 0xE0
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,  // 0xE8
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,  // 0xF0
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,  // 0xF8
};

class IsoDecoder final : public CharDecoder {
 public:
  IsoDecoder(QuorBuffer& buffer, int part, const UpperHalf& upperHalf)
      : CharDecoder(buffer), part_(part), upperHalf_(upperHalf) {}
  char16_t read() override {
    const int b = firstByte(buffer_);
    if (b < 0x80) return static_cast<char16_t>(b);
    // Bytes 0x80 to 0x9F are refused, not mapped to control characters; this also keeps the index
    // below from going negative.
    if (b < 0xA0) {
      throw FormatError(u"Invalid ISO-8859-" + decimal(part_) + u" byte: " + decimal(b));
    }
    // Under kLatin2 the byte 0xA3 gives index 3 and so U+0141.
    return upperHalf_[b - 0xA0];
  }

 private:
  int part_;
  // Only a reference is kept, so the table must outlive the decoder; kLatin1 and kLatin2 have
  // static storage.
  const UpperHalf& upperHalf_;
};

// ---------------------------------------------------------------- UTF-16 and UTF-32

// Units are returned as they are: surrogates are not validated.
class Utf16Decoder final : public CharDecoder {
 public:
  Utf16Decoder(QuorBuffer& buffer, bool bigEndian) : CharDecoder(buffer), bigEndian_(bigEndian) {}
  char16_t read() override {
    // The two bytes are taken in separate statements because operands of one expression have no
    // fixed evaluation order.
    const int b0 = firstByte(buffer_);
    const int b1 = laterByte(buffer_, kEofInCharacter);
    // The bytes 20 AC give U+20AC in big-endian order and U+AC20 in little-endian order.
    return static_cast<char16_t>(bigEndian_ ? b0 << 8 | b1 : b1 << 8 | b0);
  }

 private:
  bool bigEndian_;
};

// Decoders of supplementary characters return the high surrogate and keep
// the low one for the next read.
class PairingDecoder : public CharDecoder {
 public:
  using CharDecoder::CharDecoder;

 protected:
  bool hasPending() const { return pending_ != 0; }
  char16_t takePending() {
    const char16_t low = pending_;
    pending_ = 0;
    return low;
  }
  // Values below 0x10000 pass unchanged, surrogate values included. A larger one is split: U+1F600
  // less 0x10000 is 0xF600, whose low ten bits 0x200 make the pending DE00 and whose upper bits
  // 0x3D make the returned D83D.
  char16_t emit(std::uint32_t value) {
    if (value < 0x10000) return static_cast<char16_t>(value);
    if (value > 0x10FFFF) throw numbered(u"Non-unicode codepoint ", value);
    value -= 0x10000;
    pending_ = static_cast<char16_t>(0xDC00 + (value & 0x3FF));
    return static_cast<char16_t>(0xD800 + (value >> 10));
  }

 private:
  char16_t pending_ = 0;  // 0 = none: a low surrogate is never 0
};

class Utf32Decoder final : public PairingDecoder {
 public:
  Utf32Decoder(QuorBuffer& buffer, bool bigEndian) : PairingDecoder(buffer), bigEndian_(bigEndian) {}
  char16_t read() override {
    // The kept low surrogate goes out before the buffer is touched, so a pair at the very end is
    // complete before the end of the input is signalled.
    if (hasPending()) return takePending();
    std::uint32_t value = static_cast<std::uint32_t>(firstByte(buffer_));
    for (int k = 1; k < 4; ++k) {
      const auto b = static_cast<std::uint32_t>(laterByte(buffer_, kEofInCharacter));
      // Big-endian 00 01 F6 00 and little-endian 00 F6 01 00 both give 0x1F600. The arithmetic is
      // unsigned so that a large fourth byte cannot shift into a sign bit.
      value = bigEndian_ ? value << 8 | b : value | b << (8 * k);
    }
    return emit(value);
  }

 private:
  bool bigEndian_;
};

// ---------------------------------------------------------------- UTF-8

class Utf8Decoder final : public PairingDecoder {
 public:
  // switchable: made by detection after an ASCII byte, until it decodes a
  // byte at or above 0x80.
  Utf8Decoder(QuorBuffer& buffer, bool switchable)
      : PairingDecoder(buffer), switchable_(switchable) {}

  char16_t read() override {
    if (hasPending()) return takePending();
    return decodeFrom(firstByte(buffer_));
  }

  // The character whose first byte has already been taken from the buffer.
  char16_t decodeFrom(int lead) {
    if (lead < 0x80) return static_cast<char16_t>(lead);
    // Cleared before the lead is checked, so even an illegal lead ends switching; from then on
    // switchEncoding returns nullptr and the decoder stays UTF-8.
    switchable_ = false;
    // 0x80 to 0xBF are continuation bytes without a lead, and 0xF8 upwards would start forms
    // longer than four bytes.
    if (lead < 0xC0 || lead >= 0xF8) throw numbered(u"Illegal UTF-8 start ", lead);
    // Indexed by the number of continuations; entry 0 is never used because single bytes have
    // returned already. C1 81 decodes to 0x41, below 0x80, and is therefore rejected as overlong.
    static constexpr std::uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    const int continuations = lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    // The lead keeps its low 5, 4 or 3 bits.
    std::uint32_t value = static_cast<std::uint32_t>(lead) & (0x3Fu >> continuations);
    // For E2 82 AC the lead leaves 2, the second byte makes it 0x82 and the third 0x20AC.
    for (int k = 0; k < continuations; ++k) {
      const int b = laterByte(buffer_, kEofInUtfSequence);
      if ((b & 0xC0) != 0x80) throw numbered(u"Illegal UTF-8 continuation ", b);
      value = value << 6 | static_cast<std::uint32_t>(b & 0x3F);
    }
    // C0 80 is the accepted two-byte form of U+0000.
    if (value < kSmallest[continuations] && !(continuations == 1 && value == 0)) {
      throw numbered(u"Overlong UTF-8 encoding of ", value);
    }
    // A four-byte form can still exceed U+10FFFF, as F4 90 80 80 does with 0x110000; emit rejects
    // it.
    return emit(value);
  }

  bool canSwitchEncoding() const override { return switchable_; }
  std::unique_ptr<CharSource> switchEncoding(std::u16string_view name) override {
    if (!switchable_) return nullptr;
    return decoderFor(name, buffer_);
  }

 private:
  bool switchable_;
};

// ---------------------------------------------------------------- autodetection

class AutodetectDecoder final : public CharDecoder {
 public:
  // kFull has seen nothing, kAsciiSeen follows one ASCII byte that was already returned, and the
  // last two know the unit width but not the byte order.
  enum Mode { kFull = 0, kAsciiSeen = 1, kUtf16 = 3, kUtf32 = 4 };

  AutodetectDecoder(QuorBuffer& buffer, Mode mode) : CharDecoder(buffer), mode_(mode) {}

  char16_t read() override {
    // Detection may span two reads: an ASCII first byte sets no delegate and only moves the mode
    // from kFull to kAsciiSeen.
    if (delegate_) return delegate_->read();
    switch (mode_) {
      case kFull: return detectFull();
      case kAsciiSeen: return detectAfterAscii();
      case kUtf16: return detectUtf16Order();
      case kUtf32: return detectUtf32Order();
    }
    throw AssertionFailure(u"Autodetection mode " + decimal(mode_));
  }

  bool canSwitchEncoding() const override {
    return delegate_ ? delegate_->canSwitchEncoding() : true;
  }

  // The replacement becomes the delegate; this decoder stays the reader's.
  std::unique_ptr<CharSource> switchEncoding(std::u16string_view name) override {
    if (!delegate_) {
      // An unknown name throws before the assignment, leaving the detection state as it was. The
      // new delegate may itself autodetect, as it does for the name UTF-16.
      delegate_ = decoderFor(name, buffer_);
    } else if (std::unique_ptr<CharSource> replacement = delegate_->switchEncoding(name)) {
      delegate_ = std::move(replacement);
    }
    return nullptr;
  }

  // After this, the caller reads from the delegate and drops this decoder.
  std::unique_ptr<CharSource> takeDelegate() override { return std::move(delegate_); }

 private:
  // The examined bytes have left the buffer, so the unit they formed must be returned here; the
  // delegate starts with the next character.
  char16_t choose(std::unique_ptr<CharSource> delegate, int first) {
    delegate_ = std::move(delegate);
    return static_cast<char16_t>(first);
  }

  char16_t chooseUtf8(int lead, bool switchable) {
    auto utf8 = std::make_unique<Utf8Decoder>(buffer_, switchable);
    // Moving the unique_ptr leaves the object in place, so this reference stays valid. The lead is
    // already consumed, which is why decodeFrom is called and not read.
    Utf8Decoder& decoder = *utf8;
    delegate_ = std::move(utf8);
    return decoder.decodeFrom(lead);
  }

  // After FF FE, or after an ASCII byte and a zero byte: the next
  // little-endian unit decides, a zero unit meaning UTF-32LE.
  char16_t chooseLittleEndian() {
    // An input that ends before the unit simply ends, under UTF-16LE.
    delegate_ = std::make_unique<Utf16Decoder>(buffer_, false);
    const int low = firstByte(buffer_);
    const int high = laterByte(buffer_, kEofInCharacter);
    // After 3C 00, the bytes 3F 00 are returned as '?' in UTF-16LE. The bytes 00 00 instead
    // complete a four-byte '<', and the following character is read as UTF-32LE.
    if (low != 0 || high != 0) return static_cast<char16_t>(high << 8 | low);
    delegate_ = std::make_unique<Utf32Decoder>(buffer_, false);
    return delegate_->read();
  }

  char16_t detectFull() {
    const int b0 = firstByte(buffer_);
    if (b0 == 0x00) {
      const int b1 = laterByte(buffer_, kEofInCharacter);
      // A zero byte and then a non-zero one is a big-endian unit with an empty high half, so 00 3C
      // is '<' and b1 alone is the unit.
      if (b1 != 0x00) return choose(std::make_unique<Utf16Decoder>(buffer_, true), b1);
      const int b2 = laterByte(buffer_, kEofInCharacter);
      const int b3 = laterByte(buffer_, kEofInCharacter);
      // The upper half is zero, so the lower two bytes are the whole character: 00 00 00 3C gives
      // '<' and 00 00 FE FF gives U+FEFF.
      return choose(std::make_unique<Utf32Decoder>(buffer_, true), b2 << 8 | b3);
    }
    if (b0 < 0x80) {
      mode_ = kAsciiSeen;
      return static_cast<char16_t>(b0);
    }
    if (b0 == 0xFE) {
      if (laterByte(buffer_, kEofInCharacter) != 0xFF) {
        throw FormatError(u"Unrecognized byte-order mark");
      }
      // In this order the mark is passed on to the caller as the first unit.
      return choose(std::make_unique<Utf16Decoder>(buffer_, true), kByteOrderMark);
    }
    if (b0 == 0xFF) {
      if (laterByte(buffer_, kEofInCharacter) != 0xFE) {
        throw FormatError(u"Unrecognized byte-order mark");
      }
      return chooseLittleEndian();  // the mark itself is not returned
    }
    // EF BB BF also takes this path and comes out as U+FEFF.
    return chooseUtf8(b0, false);
  }

  char16_t detectAfterAscii() {
    const int b0 = firstByte(buffer_);
    if (b0 == 0x00) return chooseLittleEndian();  // the ASCII byte was a unit's low half
    // The flag survives only while the bytes are ASCII; decodeFrom clears it at once when b0 is
    // 0x80 or above.
    return chooseUtf8(b0, true);
  }

  char16_t detectUtf16Order() {
    const int b0 = firstByte(buffer_);
    const int b1 = laterByte(buffer_, kEofInCharacter);
    if (b0 == 0x00) return choose(std::make_unique<Utf16Decoder>(buffer_, true), b1);
    // Composed as little-endian, the mark FF FE reads as 0xFEFF and the mark FE FF as 0xFFFE,
    // which tells the two orders apart.
    const int unit = b0 | b1 << 8;
    if (unit < 0x100 || unit == kByteOrderMark) {
      return choose(std::make_unique<Utf16Decoder>(buffer_, false), unit);
    }
    if (unit == 0xFFFE) {
      return choose(std::make_unique<Utf16Decoder>(buffer_, true), kByteOrderMark);
    }
    // Without a mark or a zero byte either order is possible: 20 AC could be U+20AC or U+AC20.
    throw FormatError(u"Cannot detect UTF-16 byte order");
  }

  char16_t detectUtf32Order() {
    const int b0 = firstByte(buffer_);
    const int b1 = laterByte(buffer_, kEofInCharacter);
    const int unit = b0 | b1 << 8;
    const int b2 = laterByte(buffer_, kEofInCharacter);
    const int b3 = laterByte(buffer_, kEofInCharacter);
    // A non-zero first half means little-endian, and the second half must then be zero: 3C 00 00
    // 00 is accepted, while 00 F6 01 00 is refused although it would be U+1F600.
    if (unit != 0) {
      if (b2 != 0x00 || b3 != 0x00) throw FormatError(u"Cannot detect UTF-32 byte order");
      return choose(std::make_unique<Utf32Decoder>(buffer_, false), unit);
    }
    return choose(std::make_unique<Utf32Decoder>(buffer_, true), b2 << 8 | b3);
  }

  Mode mode_;
  std::unique_ptr<CharSource> delegate_;
};

// ---------------------------------------------------------------- names

using DecoderMaker = std::unique_ptr<CharSource> (*)(QuorBuffer&);

struct NamedDecoder {
  std::u16string_view name;
  DecoderMaker make;
};

// The mode is a template argument so that each instantiation is a plain function that fits
// DecoderMaker.
template <AutodetectDecoder::Mode mode>
std::unique_ptr<CharSource> makeAutodetect(QuorBuffer& buffer) {
  return std::make_unique<AutodetectDecoder>(buffer, mode);
}

template <bool bigEndian>
std::unique_ptr<CharSource> makeUtf16(QuorBuffer& buffer) {
  return std::make_unique<Utf16Decoder>(buffer, bigEndian);
}

template <bool bigEndian>
std::unique_ptr<CharSource> makeUtf32(QuorBuffer& buffer) {
  return std::make_unique<Utf32Decoder>(buffer, bigEndian);
}

std::unique_ptr<CharSource> makeAscii(QuorBuffer& buffer) {
  return std::make_unique<AsciiDecoder>(buffer);
}

std::unique_ptr<CharSource> makeLatin1(QuorBuffer& buffer) {
  return std::make_unique<IsoDecoder>(buffer, 1, kLatin1);
}

std::unique_ptr<CharSource> makeLatin2(QuorBuffer& buffer) {
  return std::make_unique<IsoDecoder>(buffer, 2, kLatin2);
}

std::unique_ptr<CharSource> makeUtf8(QuorBuffer& buffer) {
  // UTF-8 asked for by name is not switchable, unlike UTF-8 assumed after an ASCII byte.
  return std::make_unique<Utf8Decoder>(buffer, false);
}

// Names are compared exactly with the output of normalizeCharsetName, so an entry with a
// lower-case letter or an underscore would never match.
constexpr NamedDecoder kDecoders[] = {
    {u"AUTODETECT", makeAutodetect<AutodetectDecoder::kFull>},
    {u"US-ASCII", makeAscii},
    {u"ISO-8859-1", makeLatin1},
    {u"ISO-8859-2", makeLatin2},
    {u"UTF-8", makeUtf8},
    {u"UTF8", makeUtf8},
    {u"UTF-16", makeAutodetect<AutodetectDecoder::kUtf16>},
    {u"ISO-10646-UCS-2", makeAutodetect<AutodetectDecoder::kUtf16>},
    {u"UTF-16BE", makeUtf16<true>},
    {u"UTF-16LE", makeUtf16<false>},
    {u"UTF-32", makeAutodetect<AutodetectDecoder::kUtf32>},
    {u"ISO-10646-UCS-4", makeAutodetect<AutodetectDecoder::kUtf32>},
    {u"UTF-32BE", makeUtf32<true>},
    {u"UTF-32LE", makeUtf32<false>},
};

bool isLineOrParagraphOrSpace(char16_t c) {
  const GeneralCategory category = generalCategory(c);
  return category == GeneralCategory::Zs || category == GeneralCategory::Zl ||
         category == GeneralCategory::Zp;
}

// Removes every unit up to U+0020 at both ends, including control characters such as tab, which
// are in none of the three categories tested above.
std::u16string_view trimmed(std::u16string_view text) {
  while (!text.empty() && text.front() <= u' ') text.remove_prefix(1);
  while (!text.empty() && text.back() <= u' ') text.remove_suffix(1);
  return text;
}

void appendUpperCase(std::u16string& out, char16_t c) {
  const char32_t upper = toUpperCase(c);
  // An upper-case form beyond U+FFFF would need two units; the unit is kept as it is, so each call
  // appends exactly one.
  out.push_back(upper <= 0xFFFF ? static_cast<char16_t>(upper) : c);
}

// For text/xml; charset="utf-8" the compact form is TEXT/XML;CHARSET="UTF-8" and the result UTF-8.
// Spaces go first so that the search for the parameter matches however it is spaced.
std::u16string charsetParameter(std::u16string_view contentType) {
  std::u16string compact;
  for (char16_t c : contentType) {
    if (!isLineOrParagraphOrSpace(c)) appendUpperCase(compact, c);
  }
  // The leading semicolon keeps a longer parameter name that merely ends in CHARSET from matching.
  constexpr std::u16string_view kParameter = u";CHARSET=";
  const std::size_t at = compact.find(kParameter);
  if (at == std::u16string::npos) return u"AUTODETECT";
  std::u16string_view value = std::u16string_view(compact).substr(at + kParameter.size());
  // Without a further semicolon find returns npos, and substr then takes the rest of the text.
  value = trimmed(value.substr(0, value.find(u';')));
  // The length test keeps a lone quote from counting as both the opening and the closing one.
  if (value.size() > 2 && value.front() == u'"' && value.back() == u'"') {
    value = value.substr(1, value.size() - 2);
  }
  // The result is copied because value only views the local string compact.
  return std::u16string(value);
}

}  // namespace

std::u16string normalizeCharsetName(std::u16string_view text) {
  std::u16string name;
  // A bare MIME type ("text/xml") is a content type without parameters too:
  // no charset name contains '/'.
  const bool contentType = text.find_first_of(u";/") != std::u16string_view::npos;
  if (!contentType) {
    for (char16_t c : trimmed(text)) appendUpperCase(name, c);
  } else {
    name = charsetParameter(text);
  }
  // Runs after both branches, so iso_8859_1 becomes ISO-8859-1 whether it came as a plain name or
  // as a parameter.
  for (char16_t& c : name) {
    if (c == u'_') c = u'-';
  }
  return name;
}

std::unique_ptr<CharSource> decoderFor(std::optional<std::u16string_view> name,
                                       QuorBuffer& buffer) {
  const std::u16string normalized = name ? normalizeCharsetName(*name) : u"AUTODETECT";
  for (const NamedDecoder& decoder : kDecoders) {
    if (decoder.name == normalized) return decoder.make(buffer);
  }
  // The error carries the normalized name, not the caller's spelling.
  throw UnsupportedCharsetError(normalized);
}

}  // namespace quor
