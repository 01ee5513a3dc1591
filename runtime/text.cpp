#include "runtime/text.h"

namespace quor {

std::u16string decimal(std::int64_t n) {
  char16_t digits[24];
  int at = 24;
  // Work in unsigned so that the smallest value negates cleanly.
  std::uint64_t magnitude = n < 0 ? 0 - static_cast<std::uint64_t>(n) : n;
  do {
    digits[--at] = static_cast<char16_t>(u'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (n < 0) digits[--at] = u'-';
  return std::u16string(digits + at, digits + 24);
}

std::u16string hex64(std::uint64_t n) {
  char16_t digits[16];
  int at = 16;
  do {
    digits[--at] = u"0123456789abcdef"[n & 15];
    n >>= 4;
  } while (n != 0);
  return std::u16string(digits + at, digits + 16);
}

std::u16string hex32(std::uint32_t n) { return hex64(n); }

std::u16string ascii(std::string_view text) {
  return std::u16string(text.begin(), text.end());
}

}  // namespace quor
