// Unicode general categories, decimal-digit values and simple case mapping.
#pragma once

#include <cstdint>

namespace quor {

enum class GeneralCategory : std::uint8_t {
  Cn, Lu, Ll, Lt, Lm, Lo, Mn, Mc, Me, Nd, Nl, No, Pc, Pd, Ps, Pe, Pi, Pf, Po,
  Sm, Sc, Sk, So, Zs, Zl, Zp, Cc, Cf, Cs, Co,
};

GeneralCategory generalCategory(char32_t c);
// The decimal value of a Unicode decimal digit (category Nd), else -1.
int decimalDigitValue(char32_t c);
char32_t toLowerCase(char32_t c);
char32_t toUpperCase(char32_t c);

}  // namespace quor
