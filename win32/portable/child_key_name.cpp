#include "win32/portable/child_key_name.h"

#include "formats/xml_node.h"
#include "runtime/settings.h"
#include "runtime/text.h"

namespace quor {

std::u16string childKeyName(std::size_t index, std::u16string_view name) {
  std::u16string text = decimal(static_cast<std::int64_t>(index));
  if (text.size() < 2) text.insert(0, 2 - text.size(), u'0');
  return text + u" " + std::u16string(name);
}

std::optional<ChildKey> parseChildKeyName(std::u16string_view subkey) {
  std::size_t space = subkey.find(u' ');
  if (space == std::u16string_view::npos || space < 2) return std::nullopt;
  std::int32_t index = parseInt(subkey.substr(0, space));
  std::u16string_view rest = subkey.substr(space + 1);
  if (index < 0 || !isXmlName(rest)) return std::nullopt;
  return ChildKey{index, std::u16string(rest)};
}

}  // namespace quor
