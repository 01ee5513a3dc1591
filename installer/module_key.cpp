#include "installer/module_key.h"

#include <algorithm>

#include "formats/unicode_tables.h"
#include "runtime/settings.h"
#include "runtime/text.h"

namespace quor {

namespace {

std::u16string mapped(std::u16string_view text, char32_t (*map)(char32_t)) {
  std::u16string out(text);
  for (char16_t& unit : out) unit = static_cast<char16_t>(map(unit));
  return out;
}

}  // namespace

std::optional<ModuleKey> ModuleKey::fromFileName(std::u16string_view name) {
  std::size_t first = name.find(u'-');
  if (first == std::u16string_view::npos) return std::nullopt;
  std::size_t second = name.find(u'-', first + 1);
  if (second == std::u16string_view::npos) return std::nullopt;
  std::size_t third = name.find(u'-', second + 1);
  if (third == std::u16string_view::npos) return std::nullopt;
  std::int32_t instance =
      parseIntOrDefault(name.substr(second + 1, third - second - 1), -1);
  if (instance < 0) return std::nullopt;
  return ModuleKey{mapped(name.substr(0, first), toLowerCase),
                   mapped(name.substr(first + 1, second - first - 1), toUpperCase), instance};
}

std::u16string ModuleKey::text() const {
  return module + u"-" + version + u"-" + decimal(instance);
}

std::u16string ModuleKey::descriptionFileName() const { return text() + u"-module.xml"; }

std::vector<ModuleKey> moduleKeysOf(const std::vector<std::u16string>& names) {
  std::vector<ModuleKey> keys;
  for (const std::u16string& name : names) {
    std::optional<ModuleKey> key = ModuleKey::fromFileName(name);
    if (key && std::find(keys.begin(), keys.end(), *key) == keys.end()) keys.push_back(*key);
  }
  return keys;
}

}  // namespace quor
