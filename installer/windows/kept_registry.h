// The removal's registry steps made undoable: a key tree or a value read
// before the removal deletes it, and put back exactly (values with their
// types, child keys, volatile keys volatile) when the run is rolled back.
// Whatever the new installation wrote there in between goes first, so a key
// that was absent is absent again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "installer/install_journal.h"

namespace quor {

// Spared child keys (the product key's Leftovers) are neither copied nor
// deleted on put back. *absent tells whether the key was not there.
std::unique_ptr<KeptItem> keepKeyTree(std::int64_t root, std::u16string path,
                                      std::vector<std::u16string> spared = {},
                                      bool* absent = nullptr);
std::unique_ptr<KeptItem> keepValue(std::int64_t root, std::u16string keyPath,
                                    std::u16string name);

}  // namespace quor
