#include "formats/unicode_tables.h"

// Placeholder covering ASCII until the generated tables land.
namespace quor {

GeneralCategory generalCategory(char32_t c) {
  if (c < 0x20 || c == 0x7F) return GeneralCategory::Cc;
  if (c == 0x20) return GeneralCategory::Zs;
  if (c >= '0' && c <= '9') return GeneralCategory::Nd;
  if (c >= 'A' && c <= 'Z') return GeneralCategory::Lu;
  if (c >= 'a' && c <= 'z') return GeneralCategory::Ll;
  if (c < 0x7F) return GeneralCategory::Po;
  return GeneralCategory::Lo;
}

int decimalDigitValue(char32_t c) { return c >= '0' && c <= '9' ? int(c - '0') : -1; }
char32_t toLowerCase(char32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
char32_t toUpperCase(char32_t c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

}  // namespace quor
