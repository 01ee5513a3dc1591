#include "formats/charsets.h"

#include <cstring>

#include "runtime/failures.h"
#include "runtime/text.h"

namespace quor {

namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
constexpr char16_t kReplacement = 0xFFFD;

std::uint64_t load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// ---------------------------------------------------------------- decoding

bool isSevenBit(const std::uint8_t* bytes, std::size_t length) {
  std::size_t i = 0;
  // 32 bytes per step keeps the early exit cheap on mixed text.
  for (; i + 32 <= length; i += 32) {
    std::uint64_t any = load64(bytes + i) | load64(bytes + i + 8) | load64(bytes + i + 16) |
                        load64(bytes + i + 24);
    if (any & kHighBits) return false;
  }
  std::uint8_t any = 0;
  for (; i < length; ++i) any |= bytes[i];
  return any < 0x80;
}

// Units the decoder can produce: one per byte that is not a continuation,
// plus one per lead of a four-byte form (its low surrogate). Exact for
// well-formed input; malformed input only produces fewer.
std::size_t decodedLengthBound(const std::uint8_t* bytes, std::size_t length) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < length; ++i) {
    units += (bytes[i] & 0xC0) != 0x80;
    units += bytes[i] >= 0xF0;
  }
  return units;
}

bool isContinuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

char16_t* putCodePoint(char16_t* out, std::uint32_t value) {
  if (value < 0x10000) {
    *out++ = static_cast<char16_t>(value);
  } else {
    value -= 0x10000;
    *out++ = static_cast<char16_t>(0xD800 + (value >> 10));
    *out++ = static_cast<char16_t>(0xDC00 + (value & 0x3FF));
  }
  return out;
}

// Decodes bytes that are not all 7-bit into out, which holds at least
// decodedLengthBound units; returns the end of what was written.
char16_t* decodeMixed(const std::uint8_t* in, const std::uint8_t* end, char16_t* out) {
  while (in < end) {
    std::uint8_t b = *in;
    if (b < 0x80) {
      while (end - in >= 8 && (load64(in) & kHighBits) == 0) {
        for (int k = 0; k < 8; ++k) out[k] = in[k];
        in += 8;
        out += 8;
      }
      while (in < end && *in < 0x80) *out++ = *in++;
      continue;
    }
    ++in;
    if (b < 0xC0) continue;  // stray continuation: no output
    // The lead's payload bits: 5 for C0..DF, 4 for E0..EF and for F0..FF
    // alike, so that F8..FF give values beyond U+10FFFF.
    int continuations = b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    std::uint32_t smallest = b < 0xE0 ? 0x80 : b < 0xF0 ? 0x800 : 0x10000;
    std::uint32_t value = b & (b < 0xE0 ? 0x1F : 0x0F);
    bool complete = true;
    for (int k = 0; k < continuations; ++k) {
      if (in == end) {
        *out++ = kReplacement;
        return out;
      }
      if (!isContinuation(*in)) {
        complete = false;  // that byte starts again
        break;
      }
      value = (value << 6) | (*in++ & 0x3F);
    }
    if (!complete || value < smallest || value > 0x10FFFF) {
      *out++ = kReplacement;
    } else {
      out = putCodePoint(out, value);
    }
  }
  return out;
}

// ---------------------------------------------------------------- encoding

bool isSurrogate(char16_t c) { return c >= 0xD800 && c < 0xE000; }
bool isHigh(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool isLow(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

// Exact UTF-8 length: surrogates first count three bytes each; a pair then
// gives back two of its six.
std::size_t encodedLength(const char16_t* text, std::size_t length) {
  std::size_t bytes = 0;
  std::size_t surrogates = 0;
  for (std::size_t i = 0; i < length; ++i) {
    char16_t c = text[i];
    bytes += 1 + (c >= 0x80) + (c >= 0x800);
    surrogates += isSurrogate(c);
  }
  if (surrogates == 0) return bytes;
  for (std::size_t i = 0; i + 1 < length; ++i) {
    if (isHigh(text[i]) && isLow(text[i + 1])) {
      bytes -= 2;
      ++i;
    }
  }
  return bytes;
}

void encodeInto(const char16_t* in, const char16_t* end, std::uint8_t* out) {
  while (in < end) {
    std::uint32_t c = *in++;
    if (c < 0x80) {
      *out++ = static_cast<std::uint8_t>(c);
    } else if (c < 0x800) {
      *out++ = static_cast<std::uint8_t>(0xC0 | (c >> 6));
      *out++ = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    } else if (isHigh(static_cast<char16_t>(c)) && in < end && isLow(*in)) {
      c = 0x10000 + ((c - 0xD800) << 10) + (*in++ - 0xDC00);
      *out++ = static_cast<std::uint8_t>(0xF0 | (c >> 18));
      *out++ = static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3F));
      *out++ = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
      *out++ = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    } else {  // includes an unpaired surrogate, as its own value
      *out++ = static_cast<std::uint8_t>(0xE0 | (c >> 12));
      *out++ = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
      *out++ = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    }
  }
}

// Fills out (sized by the caller to encodedLength) with the UTF-8 form.
void encodeSized(std::u16string_view text, std::uint8_t* out, std::size_t outLength) {
  if (outLength == text.size()) {  // every unit below U+0080
    for (std::size_t i = 0; i < outLength; ++i) out[i] = static_cast<std::uint8_t>(text[i]);
    return;
  }
  encodeInto(text.data(), text.data() + text.size(), out);
}

}  // namespace

Bytes encodeUtf8(std::u16string_view text) {
  Bytes out(encodedLength(text.data(), text.size()));
  encodeSized(text, out.data(), out.size());
  return out;
}

std::string encodeUtf8String(std::u16string_view text) {
  std::string out(encodedLength(text.data(), text.size()), '\0');
  encodeSized(text, reinterpret_cast<std::uint8_t*>(out.data()), out.size());
  return out;
}

std::u16string decodeUtf8(const std::uint8_t* bytes, std::size_t length) {
  if (isSevenBit(bytes, length)) {
    std::u16string out(length, u'\0');
    for (std::size_t i = 0; i < length; ++i) out[i] = bytes[i];
    return out;
  }
  std::u16string out(decodedLengthBound(bytes, length), u'\0');
  char16_t* end = decodeMixed(bytes, bytes + length, out.data());
  out.resize(static_cast<std::size_t>(end - out.data()));
  return out;
}

std::u16string decodeUtf8(const Bytes& bytes, std::size_t offset, std::size_t length) {
  if (offset > bytes.size() || length > bytes.size() - offset) {
    throw IndexError(u"Range " + decimal(static_cast<std::int64_t>(offset)) + u" + " +
                     decimal(static_cast<std::int64_t>(length)) + u" outside " +
                     decimal(static_cast<std::int64_t>(bytes.size())) + u"-byte array");
  }
  return decodeUtf8(bytes.data() + offset, length);
}

}  // namespace quor
