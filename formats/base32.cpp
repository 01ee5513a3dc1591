/*
 * Folds 13 base-32 digits into a 64-bit value, after a length check, from the last character to
 * the first, which leaves text[0] with weight 1.
 */
#include "formats/base32.h"

#include <string>

#include "formats/unicode_tables.h"
#include "runtime/failures.h"

namespace quor {

namespace {

constexpr std::size_t kDigits = 13;

// 0-9, a-v / A-V, and any other Unicode decimal digit by its value; else -1.
int base32DigitValue(char16_t c) {
  if (c >= u'a' && c <= u'v') return c - u'a' + 10;
  if (c >= u'A' && c <= u'V') return c - u'A' + 10;
  return decimalDigitValue(c);
}

}  // namespace

std::int64_t decodeBase32Long(std::u16string_view text) {
  if (text.size() != kDigits) {
    throw FormatError(u"base32-encoded long must be exactly 13 characters");
  }
  std::uint64_t value = 0;
  for (std::size_t i = kDigits; i-- > 0;) {
    const int digit = base32DigitValue(text[i]);
    if (digit < 0 || digit >= 32) {
      throw FormatError(u"'" + std::u16string(1, text[i]) + u"' is not a base32 digit");
    }
    // The text 01 followed by eleven zeros gives 32. Unsigned arithmetic keeps the low 64 of 65
    // bits; a last digit of 8 sets the sign bit.
    value = value * 32 + static_cast<std::uint64_t>(digit);
  }
  return static_cast<std::int64_t>(value);
}

}  // namespace quor
