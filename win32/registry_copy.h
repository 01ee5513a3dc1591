// A key tree held in memory with every value's type and bytes, so that a
// removal can give back exactly what it deleted. Keys opened here close on
// every path.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "win32/portable/registry_value.h"

namespace quor::win32 {

struct KeyTreeCopy {
  std::vector<std::pair<std::u16string, RegistryValue>> values;
  std::vector<std::pair<std::u16string, KeyTreeCopy>> children;
};

// The tree below root\path without the spared child keys of its top; none
// when the key cannot be opened, and then *absent tells whether it is not
// there at all. Other failures raise their IoError.
std::optional<KeyTreeCopy> copyKeyTree(std::int64_t root, const std::u16string& path,
                                       const std::vector<std::u16string>& spared = {},
                                       bool* absent = nullptr);

// Creates root\path and writes the copy into it: values set, child keys
// made. A key the registry wants volatile (below a volatile one) is made
// volatile, as the copied one must have been. Raises the IoError.
void writeKeyTree(std::int64_t root, const std::u16string& path, const KeyTreeCopy& copy);

// Deletes the values and child keys of root\path except the spared child
// keys, then the key itself unless a spared child stays. Raises the IoError
// (ERROR_FILE_NOT_FOUND when the key is not there).
void deleteKeyTreeExcept(std::int64_t root, const std::u16string& path,
                         const std::vector<std::u16string>& spared);

// Deletes root\path when it holds neither values nor child keys.
void deleteKeyIfEmpty(std::int64_t root, const std::u16string& path);

}  // namespace quor::win32
