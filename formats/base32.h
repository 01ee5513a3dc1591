// The 13-digit base-32 form of a 64-bit value that settings values may use:
// least significant digit first, digits 0-9 and a-v in either case.
#pragma once

#include <cstdint>
#include <string_view>

namespace quor {

// FormatError when the text is not exactly 13 base-32 digits.
std::int64_t decodeBase32Long(std::u16string_view text);

}  // namespace quor
