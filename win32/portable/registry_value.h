// RegistryValue: a typed registry value, its Win32 type number and its data
// bytes exactly as the system stores them. Pure; expanding REG_EXPAND_SZ text
// needs the system and lives with the registry operations (win32/registry.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "formats/bytes.h"

namespace quor {

// The Win32 type numbers (REG_SZ, REG_EXPAND_SZ, REG_DWORD).
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegDword = 4;

class RegistryValue {
 public:
  RegistryValue(std::uint32_t type, Bytes data) : type_(type), data_(std::move(data)) {}
  // REG_SZ: the text's UTF-16 units, little-endian, and one NUL unit.
  explicit RegistryValue(std::u16string_view text);
  // REG_DWORD: four bytes, least significant first.
  explicit RegistryValue(std::int32_t number);

  std::uint32_t type() const { return type_; }
  const Bytes& data() const { return data_; }
  friend bool operator==(const RegistryValue&, const RegistryValue&) = default;

 private:
  std::uint32_t type_;
  Bytes data_;
};

// The data as UTF-16 little-endian units (an odd last byte ignored) with one
// trailing NUL unit removed, if there is one; neither the type is checked
// nor anything expanded.
std::u16string storedText(const RegistryValue& value);

}  // namespace quor
