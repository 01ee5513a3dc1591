#include "win32/registry_copy.h"

#include <algorithm>

#include "formats/unicode_tables.h"
#include "runtime/failures.h"
#include "runtime/text.h"
#include "win32/portable/registry_paths.h"
#include "win32/registry.h"
#include "win32/registry_tree.h"

namespace quor::win32 {

namespace {

constexpr std::uint32_t kRegOptionVolatile = 1;           // REG_OPTION_VOLATILE
constexpr std::int64_t kChildMustBeVolatile = 1021;       // ERROR_CHILD_MUST_BE_VOLATILE
constexpr std::uint32_t kCopyReadAccess = kTreeReadAccess;
constexpr std::int64_t kFileNotFound = 2;                 // ERROR_FILE_NOT_FOUND

bool isNotFound(const IoError& failure) {
  const auto* os = dynamic_cast<const OsError*>(&failure);
  return os != nullptr && os->code() == kFileNotFound;
}

template <typename Next>
std::vector<std::u16string> names(Next next) {
  std::vector<std::u16string> found;
  for (std::uint32_t i = 0;; ++i) {
    std::optional<std::u16string> name = next(i);
    if (!name) return found;
    found.push_back(std::move(*name));
  }
}

std::vector<std::u16string> subkeys(std::int64_t key) {
  return names([key](std::uint32_t i) { return enumKey(key, i); });
}

std::vector<std::u16string> values(std::int64_t key) {
  return names([key](std::uint32_t i) { return enumValue(key, i); });
}

// Key names compare without case, as the registry does.
bool sameName(std::u16string_view a, std::u16string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char16_t x, char16_t y) {
    return toLowerCase(x) == toLowerCase(y);
  });
}

bool isSpared(const std::u16string& name, const std::vector<std::u16string>& spared) {
  return std::any_of(spared.begin(), spared.end(),
                     [&](const std::u16string& kept) { return sameName(kept, name); });
}

KeyTreeCopy copyOpenKey(std::int64_t key, const std::vector<std::u16string>& spared) {
  KeyTreeCopy copy;
  for (const std::u16string& name : values(key)) copy.values.emplace_back(name, readValue(key, name));
  for (const std::u16string& name : subkeys(key)) {
    if (isSpared(name, spared)) continue;
    ScopedKey child(openKey(key, name, kCopyReadAccess));
    copy.children.emplace_back(name, copyOpenKey(child.get(), {}));
  }
  return copy;
}

std::int64_t createLikeParent(std::int64_t parent, const std::u16string& name) {
  try {
    return createKey(parent, name, kRegOptionNonVolatile, kTreeWriteAccess);
  } catch (const OsError& failure) {
    if (failure.code() != kChildMustBeVolatile) throw;
    return createKey(parent, name, kRegOptionVolatile, kTreeWriteAccess);
  }
}

// Each level of the path separately, so that a volatile parent is met where
// it is.
std::int64_t createPath(std::int64_t root, const std::u16string& path, ScopedKey& owner) {
  std::int64_t current = root;
  for (const std::u16string& level : splitString(path, u'\\', false)) {
    ScopedKey next(createLikeParent(current, level));
    owner = std::move(next);
    current = owner.get();
  }
  return current;
}

void writeOpenKey(std::int64_t key, const KeyTreeCopy& copy) {
  for (const auto& [name, value] : copy.values) writeValue(key, name, value);
  for (const auto& [name, child] : copy.children) {
    ScopedKey childKey(createLikeParent(key, name));
    writeOpenKey(childKey.get(), child);
  }
}

}  // namespace

std::optional<KeyTreeCopy> copyKeyTree(std::int64_t root, const std::u16string& path,
                                       const std::vector<std::u16string>& spared, bool* absent) {
  ScopedKey key;
  try {
    key.reset(openKey(root, path, kCopyReadAccess));
  } catch (const IoError& failure) {
    if (absent != nullptr) *absent = isNotFound(failure);
    return std::nullopt;
  }
  return copyOpenKey(key.get(), spared);
}

void writeKeyTree(std::int64_t root, const std::u16string& path, const KeyTreeCopy& copy) {
  ScopedKey owner;
  writeOpenKey(createPath(root, path, owner), copy);
}

void deleteKeyTreeExcept(std::int64_t root, const std::u16string& path,
                         const std::vector<std::u16string>& spared) {
  bool spareStays = false;
  {
    ScopedKey key(openKey(root, path, kTreeDeleteAccess | kKeyQueryValue));
    for (const std::u16string& name : subkeys(key.get())) {
      if (isSpared(name, spared)) {
        spareStays = true;
      } else {
        deleteKeyTree(key.get(), name);
      }
    }
    for (const std::u16string& name : values(key.get())) deleteValue(key.get(), name);
  }
  if (!spareStays) deleteKey(root, path);
}

void deleteKeyIfEmpty(std::int64_t root, const std::u16string& path) {
  {
    ScopedKey key(openKey(root, path, kTreeReadAccess));
    if (enumKey(key.get(), 0) || enumValue(key.get(), 0)) return;
  }
  deleteKey(root, path);
}

}  // namespace quor::win32
