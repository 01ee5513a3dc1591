// Parsers for the numbers and booleans that settings read from text (XML
// attributes, registry strings, browser-storage records). Every bad text
// raises a FormatError naming the text and what was wrong with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quor {

// A number: blanks around it, an optional '-', "0x" for hexadecimal (whose
// bit pattern is returned as is), apostrophes every three digits (four in
// hexadecimal), a unit suffix K k M G T P E Z Y (powers of 1000, or of 1024
// when followed by "i") and a decimal point that scales with the suffix
// ("1.5K" is 1500). An absent text fails like a bad one.
std::int32_t parseInt(std::optional<std::u16string_view> text);
// As parseInt, 64-bit; also "0Z" or "0z" followed by 13 base-32 digits.
std::int64_t parseLong(std::optional<std::u16string_view> text);
// Exactly "true" or "false".
bool parseBoolean(std::optional<std::u16string_view> text);
// The default for an absent or malformed text (nothing logged).
std::int32_t parseIntOrDefault(std::optional<std::u16string_view> text,
                               std::int32_t defaultValue);

}  // namespace quor
