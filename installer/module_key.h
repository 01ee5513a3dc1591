// ModuleKey: the identity of an installed module, read from a file name of
// the form module-version-instance-rest. Its text form is the prefix that
// every file of the module shares in the installation folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quor {

struct ModuleKey {
  std::u16string module;   // lower case
  std::u16string version;  // upper case
  std::int32_t instance = 0;

  // None for a name with fewer than three "-" or whose instance part is not
  // a number or is negative.
  static std::optional<ModuleKey> fromFileName(std::u16string_view name);

  // module + "-" + version + "-" + instance in decimal.
  std::u16string text() const;
  // text() + "-module.xml": the module's description file.
  std::u16string descriptionFileName() const;

  friend bool operator==(const ModuleKey&, const ModuleKey&) = default;
};

// The distinct keys of the names, in the order of their first file.
std::vector<ModuleKey> moduleKeysOf(const std::vector<std::u16string>& names);

}  // namespace quor
