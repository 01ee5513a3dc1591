// parseInt and parseLong over arbitrary text (the input's bytes as UTF-16LE
// units): every outcome is a value or a FormatError, and where the 32-bit
// parser accepts a decimal text the 64-bit one agrees.
#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/failures.h"
#include "runtime/settings.h"

namespace {

std::u16string unitsOf(const std::uint8_t* data, std::size_t size) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  }
  return text;
}

// Hexadecimal keeps the bit pattern, and "0Z" starts the base-32 form of the
// 64-bit parser only (as an int it is zero with a unit suffix).
bool mustAgree(const std::u16string& text) {
  const bool base32 = text.size() >= 2 && text[0] == u'0' && (text[1] == u'Z' || text[1] == u'z');
  return !base32 && text.find_first_of(u"xX") == std::u16string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string text = unitsOf(data, size);
  bool intParsed = false;
  std::int32_t intValue = 0;
  try {
    intValue = quor::parseInt(text);
    intParsed = true;
  } catch (const quor::FormatError&) {
  }
  try {
    const std::int64_t longValue = quor::parseLong(text);
    if (intParsed && mustAgree(text) && longValue != intValue) __builtin_trap();
  } catch (const quor::FormatError&) {
    if (intParsed && mustAgree(text)) __builtin_trap();
  }
  return 0;
}
