#include "runtime/settings.h"

#include <limits>
#include <string>

#include "formats/base32.h"
#include "formats/unicode_tables.h"
#include "runtime/failures.h"

namespace quor {

namespace {

// A number reduced to digits and how to scale them, before any arithmetic.
struct NumberPlan {
  std::u16string digits;  // may hold apostrophes
  int radix = 10;
  // 0 none; 1..99 times 10^scale; negative: divided by 10^-scale;
  // 100 + 10n: shifted left by 10n bits.
  int scale = 0;
  bool negative = false;
  int groupWidth = 256;  // apostrophe spacing the check demands
};

constexpr int kBinaryScale = 100;
constexpr std::u16string_view kUnitLetters = u"KkMGTPEZY";

std::u16string_view trim(std::u16string_view text) {
  while (!text.empty() && text.front() <= u' ') text.remove_prefix(1);
  while (!text.empty() && text.back() <= u' ') text.remove_suffix(1);
  return text;
}

// K and k are 1, M 2, ... Y 8; -1 when c is no unit letter.
int unitPower(char16_t c) {
  const std::size_t at = kUnitLetters.find(c);
  if (at == std::u16string_view::npos) return -1;
  return at == 0 ? 1 : static_cast<int>(at);
}

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The code point at index and how many units it takes.
std::pair<char32_t, std::size_t> codePointAt(std::u16string_view text, std::size_t index) {
  const char16_t first = text[index];
  if (isHighSurrogate(first) && index + 1 < text.size() && isLowSurrogate(text[index + 1])) {
    return {0x10000 + ((char32_t(first) - 0xD800) << 10) + (text[index + 1] - 0xDC00), 2};
  }
  return {first, 1};
}

int countDecimalDigits(std::u16string_view text) {
  int count = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto [c, width] = codePointAt(text, at);
    if (decimalDigitValue(c) >= 0) ++count;
    at += width;
  }
  return count;
}

// Strips a unit suffix into the scale and folds a decimal point into the
// digits (as an apostrophe, lowering the scale per fraction digit). Returns
// the point's index, or npos.
std::size_t planSuffix(std::u16string_view text, NumberPlan& plan) {
  if (text.back() == u'i' && text.size() >= 3) {
    const int power = unitPower(text[text.size() - 2]);
    if (power < 0) {
      plan.scale = kBinaryScale;  // unscaled; the 'i' fails as a digit
      plan.digits = text;
    } else {
      plan.scale = kBinaryScale + 10 * power;
      plan.digits = trim(text.substr(0, text.size() - 2));
    }
    return std::u16string_view::npos;
  }
  const int power = unitPower(text.back());
  if (power >= 0) {
    text = trim(text.substr(0, text.size() - 1));
    plan.scale = 3 * power;
  }
  plan.digits = text;
  const std::size_t point = plan.digits.find(u'.');
  if (point != std::u16string::npos) {
    plan.scale -= countDecimalDigits(std::u16string_view(plan.digits).substr(point + 1));
    plan.digits[point] = u'\'';
  }
  return point;
}

// Apostrophes exactly where the distance to the point (or the end) is a
// multiple of the group width; the first character is not checked.
void checkApostrophes(std::u16string_view digits, std::size_t point, int width) {
  const auto p = static_cast<std::int64_t>(point == std::u16string_view::npos ? digits.size()
                                                                              : point);
  for (std::size_t i = 1; i < digits.size(); ++i) {
    const std::int64_t distance = p - static_cast<std::int64_t>(i);
    if ((digits[i] == u'\'') != (distance % width == 0)) {
      throw FormatError(u"Missing or misplaced apostrophe");
    }
  }
}

NumberPlan makePlan(std::optional<std::u16string_view> text) {
  if (!text) throw FormatError(u"null string");
  std::u16string_view rest = trim(*text);
  NumberPlan plan;
  if (!rest.empty() && rest.front() == u'-') {
    plan.negative = true;
    rest = trim(rest.substr(1));
  }
  const bool hasApostrophe = rest.find(u'\'') != std::u16string_view::npos;
  std::size_t point = std::u16string_view::npos;
  if (rest.size() >= 2 && rest[0] == u'0' && (rest[1] == u'x' || rest[1] == u'X')) {
    plan.radix = 16;
    plan.digits = rest.substr(2);
    // A bare prefix names no number.
    if (plan.digits.empty()) throw FormatError(u"Empty string");
    plan.groupWidth = hasApostrophe ? 5 : 256;
  } else {
    if (rest.empty()) throw FormatError(u"Empty string");
    if (rest.size() == 1) {
      plan.digits = rest;
    } else {
      point = planSuffix(rest, plan);
    }
    plan.groupWidth = hasApostrophe ? 4 : 256;
  }
  checkApostrophes(plan.digits, point, plan.groupWidth);
  return plan;
}

// The limits and messages of one result size.
template <typename Signed>
struct NumberSize {
  using Unsigned = std::make_unsigned_t<Signed>;
  static constexpr int kBits = std::numeric_limits<Unsigned>::digits;
  static constexpr Unsigned kSignBit = Unsigned(1) << (kBits - 1);
  // Above this, ten times the value could pass the sign bit: floor(2^(bits-1) / 7).
  static constexpr Unsigned kScaleBound = kSignBit / 7;
  static const std::u16string_view kArticleName;  // "an int", "a long"
  static const std::u16string_view kSignedName;   // "a signed int", ...
};

template <>
const std::u16string_view NumberSize<std::int32_t>::kArticleName = u"an int";
template <>
const std::u16string_view NumberSize<std::int32_t>::kSignedName = u"a signed int";
template <>
const std::u16string_view NumberSize<std::int64_t>::kArticleName = u"a long";
template <>
const std::u16string_view NumberSize<std::int64_t>::kSignedName = u"a signed long";

[[noreturn]] void fail(std::u16string_view before, std::u16string_view name) {
  std::u16string message(before);
  message += name;
  throw FormatError(std::move(message));
}

int digitValue(char32_t c, int radix) {
  const int decimal = decimalDigitValue(c);
  if (decimal >= 0) return decimal;
  if (radix == 16 && c >= u'a' && c <= u'f') return static_cast<int>(c - u'a') + 10;
  if (radix == 16 && c >= u'A' && c <= u'F') return static_cast<int>(c - u'A') + 10;
  return -1;
}

template <typename Signed>
auto accumulateDigits(const NumberPlan& plan) {
  using Size = NumberSize<Signed>;
  using Unsigned = typename Size::Unsigned;
  const std::u16string_view digits = plan.digits;
  Unsigned value = 0;
  for (std::size_t at = 0; at < digits.size();) {
    const auto [c, width] = codePointAt(digits, at);
    if (c != u'\'') {
      const int digit = digitValue(c, plan.radix);
      if (digit < 0) {
        std::u16string message(1, u'\'');
        message += digits.substr(at, width);
        throw FormatError(message + u"' is not a valid digit");
      }
      const auto radix = static_cast<Unsigned>(plan.radix);
      if (value > (std::numeric_limits<Unsigned>::max() - digit) / radix) {
        fail(u"Value is too large for ", Size::kArticleName);
      }
      value = value * radix + static_cast<Unsigned>(digit);
    }
    at += width;
  }
  return value;
}

template <typename Signed>
auto applyScale(typename NumberSize<Signed>::Unsigned value, int scale) {
  using Size = NumberSize<Signed>;
  if (scale >= kBinaryScale) {
    const int shift = scale - kBinaryScale;
    if (shift > Size::kBits - 1) fail(u"Binary suffix too large for ", Size::kArticleName);
    const auto shifted = static_cast<typename Size::Unsigned>(value << shift);
    if ((shifted >> shift) != value) fail(u"Scaled value is too large for ", Size::kArticleName);
    return shifted;
  }
  for (int i = 0; i < scale; ++i) {
    if (value > Size::kScaleBound) fail(u"Scaled value is too large for ", Size::kArticleName);
    value *= 10;
  }
  for (int i = scale; i < 0 && value != 0; ++i) value /= 10;
  return value;
}

template <typename Signed>
Signed convertPlan(const NumberPlan& plan) {
  using Size = NumberSize<Signed>;
  const auto value = applyScale<Signed>(accumulateDigits<Signed>(plan), plan.scale);
  if (plan.negative) {
    if (value > Size::kSignBit) fail(u"Too negative to fit in ", Size::kArticleName);
    return static_cast<Signed>(0 - value);
  }
  if (plan.radix == 10 && value >= Size::kSignBit) {
    fail(u"Too large to fit in ", Size::kSignedName);
  }
  return static_cast<Signed>(value);  // hexadecimal: the bit pattern
}

[[noreturn]] void rethrowNaming(std::u16string_view prefix,
                                std::optional<std::u16string_view> text,
                                const FormatError& inner) {
  std::u16string message(prefix);
  message += text ? *text : u"null";
  message += u"': ";
  message += inner.message();
  throw FormatError(std::move(message));
}

}  // namespace

std::int32_t parseInt(std::optional<std::u16string_view> text) {
  try {
    return convertPlan<std::int32_t>(makePlan(text));
  } catch (const FormatError& inner) {
    rethrowNaming(u"Bad integer '", text, inner);
  }
}

std::int64_t parseLong(std::optional<std::u16string_view> text) {
  try {
    // Exactly at the start: no blanks or sign before the base-32 prefix.
    if (text && text->size() >= 2 && (*text)[0] == u'0' &&
        ((*text)[1] == u'Z' || (*text)[1] == u'z')) {
      return decodeBase32Long(text->substr(2));
    }
    return convertPlan<std::int64_t>(makePlan(text));
  } catch (const FormatError& inner) {
    rethrowNaming(u"\nBad long '", text, inner);
  }
}

bool parseBoolean(std::optional<std::u16string_view> text) {
  if (text == u"true") return true;
  if (text == u"false") return false;
  std::u16string message(u"Boolean value must be true or false, not ");
  message += text ? *text : u"null";
  throw FormatError(std::move(message));
}

std::int32_t parseIntOrDefault(std::optional<std::u16string_view> text,
                               std::int32_t defaultValue) {
  if (!text) return defaultValue;
  try {
    return parseInt(text);
  } catch (const FormatError&) {
    return defaultValue;
  }
}

}  // namespace quor
