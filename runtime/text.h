// Small text utilities that shape what users and the log see. Text is UTF-16.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quor {

// n in decimal.
std::u16string decimal(std::int64_t n);
// n in lower-case hexadecimal without leading zeros ("0" for zero).
std::u16string hex32(std::uint32_t n);
std::u16string hex64(std::uint64_t n);
// Widens 7-bit text (literals, numbers printed by the C library).
std::u16string ascii(std::string_view text);

}  // namespace quor
