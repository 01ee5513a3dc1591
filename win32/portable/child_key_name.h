// How an XmlNode's children are named as subkeys: the position in decimal,
// at least two digits, a space, the child's name ("00 item", "10 item").
// Any other subkey is foreign and left alone by the tree operations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quor {

std::u16string childKeyName(std::size_t index, std::u16string_view name);

struct ChildKey {
  std::int32_t index;
  std::u16string name;
};

// The child key a subkey name stands for, or none for a foreign name: no
// space at index 2 or later, a negative index, or a rest that is no XML
// name. A prefix that parseInt rejects ("0a") raises its FormatError.
std::optional<ChildKey> parseChildKeyName(std::u16string_view subkey);

}  // namespace quor
