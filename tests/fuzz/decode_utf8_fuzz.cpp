// Checks decodeUtf8 against a plain byte-by-byte model of its rules, and
// that encodeUtf8 and decodeUtf8 round-trip any UTF-16 units (the input read
// as little-endian units), lone surrogates included.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "formats/charsets.h"

namespace {

// One step at a time, no fast paths: the rules as they are written.
std::u16string modelDecode(const std::uint8_t* in, std::size_t length) {
  std::u16string out;
  std::size_t i = 0;
  while (i < length) {
    const std::uint8_t b = in[i++];
    if (b < 0x80) {
      out.push_back(b);
      continue;
    }
    if (b < 0xC0) continue;
    const int more = b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    const std::uint32_t smallest = more == 1 ? 0x80 : more == 2 ? 0x800 : 0x10000;
    std::uint32_t value = b & (more == 1 ? 0x1F : 0x0F);
    int taken = 0;
    while (taken < more && i < length && (in[i] & 0xC0) == 0x80) {
      value = value << 6 | (in[i++] & 0x3F);
      ++taken;
    }
    if (taken < more) {
      out.push_back(0xFFFD);
      if (i == length) return out;
      continue;
    }
    if (value < smallest || value > 0x10FFFF) {
      out.push_back(0xFFFD);
    } else if (value >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(value));
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string decoded = quor::decodeUtf8(data, size);
  if (decoded != modelDecode(data, size)) std::abort();
  if (quor::decodeUtf8(quor::encodeUtf8(decoded)) != decoded) std::abort();

  std::u16string units;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    units.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  }
  const quor::Bytes encoded = quor::encodeUtf8(units);
  if (encoded.size() != quor::encodeUtf8String(units).size()) std::abort();
  if (quor::decodeUtf8(encoded) != units) std::abort();
  return 0;
}
