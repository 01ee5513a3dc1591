#include "installer/windows/leftovers.h"

#include <optional>
#include <vector>

#include "installer/removal_names.h"
#include "runtime/failures.h"
#include "runtime/log.h"
#include "win32/files.h"
#include "win32/portable/file_path.h"
#include "win32/portable/registry_paths.h"
#include "win32/registry.h"
#include "win32/registry_copy.h"

namespace quor {

namespace {

constexpr std::u16string_view kTag = u"uninst";
constexpr std::int64_t kFileNotFound = 2;  // ERROR_FILE_NOT_FOUND
constexpr std::int64_t kPathNotFound = 3;  // ERROR_PATH_NOT_FOUND

bool notFound(const IoError& failure) {
  const auto* os = dynamic_cast<const OsError*>(&failure);
  return os != nullptr && (os->code() == kFileNotFound || os->code() == kPathNotFound);
}

bool deleteFolderOfCopies(const std::u16string& path) {
  const FilePath folder(path);
  bool allGone = true;
  for (const std::u16string& name : win32::list(folder)) {
    allGone = Leftovers::deleteCopy(FilePath(folder, name).text()) && allGone;
  }
  if (!allGone) return false;
  try {
    win32::removeDirectory(path);
    log(u"Successfully deleted directory " + path, kLevelInfo, kTag);
    return true;
  } catch (const IoError& failure) {
    if (notFound(failure)) return true;
    log(u"When deleting directory " + path + u": " + failure.text() +
            u"; we will try again in the next run",
        kLevelInfo, kTag);
    return false;
  }
}

// Whether the product gave the entry's path its name.
bool isOurs(const std::u16string& entry) {
  if (entry.size() < 2) return false;
  const std::u16string name = FilePath(std::u16string_view(entry).substr(1)).name();
  if (entry[0] == u'd') return isKeptFolderName(name);
  return entry[0] == u'f' && isMovedAsideCopyName(name);
}

}  // namespace

Leftovers::Leftovers(std::int64_t root, std::u16string_view group)
    : root_(root),
      productKey_(productKeyPath(group)),
      key_(productKey_ + u"\\" + std::u16string(kLeftoversKeyName)) {}

void Leftovers::remember(const std::u16string& entry) {
  try {
    win32::ScopedKey key(win32::createKey(root_, key_, kRegOptionNonVolatile, kKeySetValue));
    win32::writeValue(key.get(), entry, RegistryValue(u""));
  } catch (const IoError& failure) {
    log(u"When remembering " + entry + u": " + failure.text(), kLevelWarning, kTag);
  }
}

void Leftovers::forget(const std::u16string& entry) {
  try {
    {
      win32::ScopedKey key(win32::openKey(root_, key_, kKeySetValue | kKeyQueryValue));
      win32::deleteValue(key.get(), entry);
    }
    win32::deleteKeyIfEmpty(root_, key_);
    win32::deleteKeyIfEmpty(root_, productKey_);
  } catch (const IoError& failure) {
    if (!notFound(failure)) log(u"When forgetting " + entry + u": " + failure.text(), kLevelWarning, kTag);
  }
}

void Leftovers::sweep() {
  std::vector<std::u16string> entries;
  try {
    win32::ScopedKey key(win32::openKey(root_, key_, kTreeReadAccess));
    for (std::uint32_t i = 0;; ++i) {
      std::optional<std::u16string> name = win32::enumValue(key.get(), i);
      if (!name) break;
      entries.push_back(std::move(*name));
    }
  } catch (const IoError&) {
    return;  // nothing remembered
  }
  for (const std::u16string& entry : entries) {
    const std::u16string path = entry.substr(std::min<std::size_t>(1, entry.size()));
    if (!isOurs(entry)) {
      log(u"Forgets the leftover " + entry + u": not a name the product gives its copies",
          kLevelWarning, kTag);
    } else if (!(entry[0] == u'd' ? deleteFolderOfCopies(path) : deleteCopy(path))) {
      continue;
    }
    forget(entry);
  }
}

bool Leftovers::deleteCopy(const std::u16string& path) {
  for (bool retried = false;; retried = true) {
    try {
      win32::removeFile(path);
      log(u"Successfully deleted file " + path, kLevelInfo);
      return true;
    } catch (const IoError& failure) {
      if (notFound(failure)) return true;
      if (!retried && win32::clearReadOnly(FilePath(path))) continue;
      log(u"When deleting file " + path + u": " + failure.text() +
              u"; we will try again in the next run",
          kLevelInfo, kTag);
      return false;
    }
  }
}

}  // namespace quor
