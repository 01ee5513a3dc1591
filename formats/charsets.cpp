#include "formats/charsets.h"

#include <cstring>

#include "formats/seven_bit.h"
#include "runtime/failures.h"
#include "runtime/text.h"

namespace quor {

namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
constexpr std::uint64_t kLowBytes = 0x0101010101010101ull;
constexpr char16_t kReplacement = 0xFFFD;

std::uint64_t load64(const void* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Bytes of m with their high bit set (every other bit clear).
std::size_t countMarked(std::uint64_t m) {
  return static_cast<std::size_t>(((m >> 7) * kLowBytes) >> 56);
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

// Sixteen 7-bit bytes to units. The local copies tell the compiler that
// input and output do not overlap, so that it widens in vector registers.
void widen16(const std::uint8_t* in, char16_t* out) {
  std::uint8_t narrow[16];
  std::memcpy(narrow, in, sizeof narrow);
  char16_t wide[16];
  for (int k = 0; k < 16; ++k) wide[k] = narrow[k];
  std::memcpy(out, wide, sizeof wide);
}

void widen(const std::uint8_t* in, std::size_t length, char16_t* out) {
  std::size_t i = 0;
  for (; i + 16 <= length; i += 16) widen16(in + i, out + i);
  for (; i < length; ++i) out[i] = in[i];
}

// Units the decoder can produce: one per byte that is not a continuation,
// plus one per lead of a four-byte form (its low surrogate). Exact for
// well-formed input; malformed input only produces fewer.
std::size_t decodedLengthBound(const std::uint8_t* bytes, std::size_t length) {
  std::size_t units = length;
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    // Shifting moves bits 6, 5, 4 of each byte under its bit 7.
    const std::uint64_t x = load64(bytes + i);
    units -= countMarked(x & ~(x << 1) & kHighBits);                       // 10xxxxxx
    units += countMarked(x & (x << 1) & (x << 2) & (x << 3) & kHighBits);  // 1111xxxx
  }
  for (; i < length; ++i) {
    units -= (bytes[i] & 0xC0) == 0x80;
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

// One sequence from the lead at in[0] (at or above 0x80), by the general
// rules; returns false when the input ended inside it (after its U+FFFD).
bool decodeSequence(const std::uint8_t*& in, const std::uint8_t* end, char16_t*& out) {
  const std::uint8_t lead = *in++;
  if (lead < 0xC0) return true;  // stray continuation: no output
  // The lead's payload bits: 5 for C0..DF, 4 for E0..EF and for F0..FF
  // alike, so that F8..FF give values beyond U+10FFFF.
  const int continuations = lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
  const std::uint32_t smallest = lead < 0xE0 ? 0x80 : lead < 0xF0 ? 0x800 : 0x10000;
  std::uint32_t value = lead & (lead < 0xE0 ? 0x1F : 0x0F);
  for (int k = 0; k < continuations; ++k) {
    if (in == end) {
      *out++ = kReplacement;
      return false;
    }
    if (!isContinuation(*in)) {  // that byte starts again
      *out++ = kReplacement;
      return true;
    }
    value = (value << 6) | (*in++ & 0x3F);
  }
  if (value < smallest || value > 0x10FFFF) {
    *out++ = kReplacement;
  } else {
    out = putCodePoint(out, value);
  }
  return true;
}

// Decodes bytes that are not all 7-bit into out, which holds at least
// decodedLengthBound units; returns the end of what was written. Runs of
// 7-bit bytes and of well-formed two- or three-byte forms take short paths.
char16_t* decodeMixed(const std::uint8_t* in, const std::uint8_t* end, char16_t* out) {
  while (in < end) {
    const std::uint8_t b = *in;
    if (b < 0x80) {
      while (end - in >= 16 && ((load64(in) | load64(in + 8)) & kHighBits) == 0) {
        widen16(in, out);
        in += 16;
        out += 16;
      }
      while (in < end && *in < 0x80) *out++ = *in++;
      continue;
    }
    // Runs of one form are common (Cyrillic, CJK, Hangul): loop inside.
    const std::uint8_t* runStart = in;
    if ((b & 0xF0) == 0xE0) {
      while (end - in >= 3 && (in[0] & 0xF0) == 0xE0 &&
             ((in[1] & 0xC0) | (in[2] & 0xC0) >> 2) == 0xA0) {
        const std::uint32_t value = (in[0] & 0x0F) << 12 | (in[1] & 0x3F) << 6 | (in[2] & 0x3F);
        if (value < 0x800) break;
        *out++ = static_cast<char16_t>(value);
        in += 3;
      }
    } else if (b >= 0xC2 && b < 0xE0) {
      while (end - in >= 2 && in[0] >= 0xC2 && in[0] < 0xE0 && isContinuation(in[1])) {
        *out++ = static_cast<char16_t>((in[0] & 0x1F) << 6 | (in[1] & 0x3F));
        in += 2;
      }
    }
    if (in != runStart) continue;
    if (!decodeSequence(in, end, out)) break;
  }
  return out;
}

// ---------------------------------------------------------------- encoding

bool isHigh(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool isLow(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

// Exact UTF-8 length: surrogates first count three bytes each; a pair then
// gives back two of its six. Counted per chunk in 16 bits, which the
// compiler keeps in vector lanes.
std::size_t encodedLength(const char16_t* text, std::size_t length) {
  constexpr std::size_t kChunk = 16384;  // 2 extra bytes per unit still fit 16 bits
  std::size_t bytes = length;
  std::size_t surrogates = 0;
  for (std::size_t start = 0; start < length; start += kChunk) {
    const std::size_t stop = length - start < kChunk ? length : start + kChunk;
    std::uint16_t extra = 0;
    std::uint16_t chunkSurrogates = 0;
    for (std::size_t i = start; i < stop; ++i) {
      const char16_t c = text[i];
      extra = static_cast<std::uint16_t>(extra + (c >= 0x80) + (c >= 0x800));
      chunkSurrogates = static_cast<std::uint16_t>(chunkSurrogates + ((c & 0xF800) == 0xD800));
    }
    bytes += extra;
    surrogates += chunkSurrogates;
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
    std::uint32_t c = *in;
    if (c < 0x80) {
      const std::size_t run = copySevenBitRun(in, static_cast<std::size_t>(end - in),
                                              reinterpret_cast<char*>(out));
      in += run;
      out += run;
      continue;
    }
    ++in;
    if (c < 0x800) {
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
    copySevenBitRun(text.data(), text.size(), reinterpret_cast<char*>(out));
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

void appendUtf8(Bytes& out, std::u16string_view text) {
  std::size_t start = out.size();
  std::size_t length = encodedLength(text.data(), text.size());
  out.resize(start + length);
  encodeSized(text, out.data() + start, length);
}

std::size_t encodeUtf8Prefix(std::u16string_view text, char* out, std::size_t capacity) {
  std::size_t units = 0;
  std::size_t bytes = 0;
  while (units < text.size()) {
    const char16_t c = text[units];
    std::size_t step = 1;
    std::size_t size = c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
    if (isHigh(c) && units + 1 < text.size() && isLow(text[units + 1])) {
      step = 2;
      size = 4;
    }
    if (bytes + size > capacity) break;
    bytes += size;
    units += step;
  }
  encodeInto(text.data(), text.data() + units, reinterpret_cast<std::uint8_t*>(out));
  return bytes;
}

std::string encodeUtf8String(std::u16string_view text) {
  std::string out(encodedLength(text.data(), text.size()), '\0');
  encodeSized(text, reinterpret_cast<std::uint8_t*>(out.data()), out.size());
  return out;
}

std::u16string decodeUtf8(const std::uint8_t* bytes, std::size_t length) {
  if (isSevenBit(bytes, length)) {
    std::u16string out(length, u'\0');
    widen(bytes, length, out.data());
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
