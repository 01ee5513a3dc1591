#include "win32/portable/registry_value.h"

namespace quor {

RegistryValue::RegistryValue(std::u16string_view text) : type_(kRegSz) {
  data_.reserve(2 * (text.size() + 1));
  for (char16_t unit : text) {
    data_.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    data_.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  data_.push_back(0);
  data_.push_back(0);
}

RegistryValue::RegistryValue(std::int32_t number) : type_(kRegDword) {
  auto bits = static_cast<std::uint32_t>(number);
  for (int shift = 0; shift < 32; shift += 8) {
    data_.push_back(static_cast<std::uint8_t>(bits >> shift));
  }
}

std::u16string storedText(const RegistryValue& value) {
  const Bytes& data = value.data();
  std::u16string text;
  text.reserve(data.size() / 2);
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  }
  if (!text.empty() && text.back() == u'\0') text.pop_back();
  return text;
}

}  // namespace quor
