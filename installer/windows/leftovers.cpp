#include "installer/windows/leftovers.h"

#include <random>
#include <utility>
#include <vector>

#include "formats/charsets.h"
#include "installer/removal_names.h"
#include "runtime/failures.h"
#include "runtime/log.h"
#include "runtime/text.h"
#include "win32/files.h"
#include "win32/path_identity.h"
#include "win32/portable/registry_paths.h"
#include "win32/registry.h"
#include "win32/registry_copy.h"
#include "win32/shell_folders.h"
#include "win32/whole_file.h"

namespace quor {

namespace {

constexpr std::u16string_view kTag = u"uninst";
constexpr std::int64_t kFileNotFound = 2;  // ERROR_FILE_NOT_FOUND
constexpr std::int64_t kPathNotFound = 3;  // ERROR_PATH_NOT_FOUND
constexpr std::int64_t kMarkerLimit = 4096;

bool notFound(const IoError& failure) {
  const auto* os = dynamic_cast<const OsError*>(&failure);
  return os != nullptr && (os->code() == kFileNotFound || os->code() == kPathNotFound);
}

void forgetsUntouched(const std::u16string& entry, std::u16string_view why) {
  log(u"Forgets the leftover " + entry + u": " + std::u16string(why), kLevelWarning, kTag);
}

std::u16string markerText(const FilePath& folder) {
  try {
    QuorBuffer bytes =
        win32::readFileWithin(FilePath(folder, kKeptFolderMarkerName).text(), kMarkerLimit);
    return decodeUtf8(bytes.takeAll());
  } catch (const IoError&) {
    return {};
  }
}

bool removeFolder(const FilePath& folder, OwnerCheck& owner) {
  if (!owner.accept(folder.text(), Expected::Folder)) return false;
  try {
    win32::removeDirectory(folder.text());
    log(u"Successfully deleted directory " + folder.text(), kLevelInfo, kTag);
    return true;
  } catch (const IoError& failure) {
    if (notFound(failure)) return true;
    log(u"When deleting directory " + folder.text() + u": " + failure.text() +
            u"; we will try again in the next run",
        kLevelInfo, kTag);
    return false;
  }
}

// The names of the product's remembered entries, with their proofs.
std::vector<std::pair<std::u16string, std::u16string>> readEntries(std::int64_t root,
                                                                   const std::u16string& path) {
  std::vector<std::pair<std::u16string, std::u16string>> entries;
  try {
    win32::ScopedKey key(win32::openKey(root, path, kTreeReadAccess));
    for (std::uint32_t i = 0;; ++i) {
      std::optional<std::u16string> name = win32::enumValue(key.get(), i);
      if (!name) break;
      std::u16string proof;
      try {
        proof = storedText(win32::readValue(key.get(), *name));
      } catch (const IoError&) {
      }
      entries.emplace_back(std::move(*name), std::move(proof));
    }
  } catch (const IoError&) {
  }
  return entries;
}

}  // namespace

KeptFolderBase keptFolderBase(const FilePath& folder) {
  std::optional<FilePath> parent = folder.parent();
  if (parent && !parent->segments().empty() && win32::exists(*parent)) {
    return {*parent, folder.name()};
  }
  return {FilePath(win32::tempFolder()), u"Quorvella"};
}

bool deleteKeptFolder(const FilePath& folder, OwnerCheck& owner) {
  bool allGone = true;
  for (const std::u16string& name : win32::list(folder)) {
    if (lowerCase(name) == kKeptFolderMarkerName) continue;
    const std::u16string copy = FilePath(folder, name).text();
    allGone = owner.accept(copy, Expected::File) && Leftovers::deleteCopy(copy) && allGone;
  }
  if (!allGone) return false;
  // The marker goes last: until the folder is gone it still proves it ours.
  const std::u16string marker = FilePath(folder, kKeptFolderMarkerName).text();
  if (!owner.accept(marker, Expected::File) || !Leftovers::deleteCopy(marker)) return false;
  return removeFolder(folder, owner);
}

Leftovers::Leftovers(std::int64_t root, std::u16string_view group)
    : root_(root),
      productKey_(productKeyPath(group)),
      key_(productKey_ + u"\\" + std::u16string(kLeftoversKeyName)) {}

void Leftovers::remember(const std::u16string& entry, const std::u16string& proof) {
  try {
    win32::ScopedKey key(win32::createKey(root_, key_, kRegOptionNonVolatile, kKeySetValue));
    win32::writeValue(key.get(), entry, RegistryValue(proof));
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

void Leftovers::sweep(OwnerCheck& owner) {
  for (const auto& [entry, proof] : readEntries(root_, key_)) {
    if (sweepEntry(entry, proof, owner)) forget(entry);
  }
}

// True when the entry is to be forgotten: its copy is gone, or it is not
// proven the product's.
bool Leftovers::sweepEntry(const std::u16string& entry, const std::u16string& proof,
                           OwnerCheck& owner) {
  const bool folder = entry.starts_with(u"d");
  const std::u16string path = entry.substr(std::min<std::size_t>(1, entry.size()));
  const std::u16string name = FilePath(path).name();
  if (entry.size() < 2 || !(folder ? isKeptFolderName(name)
                                   : entry[0] == u'f' && isMovedAsideCopyName(name))) {
    forgetsUntouched(entry, u"not a name the product gives its copies");
    return true;
  }
  const FilePath at(path);
  const PathKind kind = win32::pathKind(at);
  if (kind == PathKind::Missing) return true;
  if (kind != (folder ? PathKind::Folder : PathKind::File)) {
    forgetsUntouched(entry, folder ? u"it is not a folder" : u"it is not a file");
    return true;
  }
  if (folder) {
    const std::vector<std::u16string> names = win32::list(at);
    if (!names.empty() && !(looksLikeKeptFolder(names) && keptMarkerHolds(markerText(at), proof))) {
      forgetsUntouched(entry, u"its marker does not prove it a kept folder of the product's");
      return true;
    }
    owner.ownFolder(path);
    return deleteKeptFolder(at, owner);
  }
  if (fileProof(path) != proof || proof.empty()) {
    forgetsUntouched(entry, u"it is not the copy the product moved aside");
    return true;
  }
  owner.ownPath(path);
  return !owner.accept(path, Expected::File) || deleteCopy(path);
}

void Leftovers::sweepUnrememberedKeptFolders(const FilePath& folder, OwnerCheck& owner) {
  const KeptFolderBase base = keptFolderBase(folder);
  for (const std::u16string& name : win32::list(base.parent)) {
    if (!isKeptFolderNameOf(name, base.name)) continue;
    const FilePath kept(base.parent, name);
    if (win32::pathKind(kept) != PathKind::Folder || !looksLikeKeptFolder(win32::list(kept))) {
      continue;
    }
    log(u"Deletes the kept folder " + kept.text() + u", which no leftover entry names",
        kLevelInfo, kTag);
    owner.ownFolder(kept.text());
    deleteKeptFolder(kept, owner);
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

std::optional<std::u16string> Leftovers::fileProof(const std::u16string& path) {
  const std::optional<FileIdentity> identity = win32::fileIdentity(FilePath(path));
  if (!identity) return std::nullopt;
  return identityText(*identity);
}

std::u16string Leftovers::newToken() {
  std::random_device source;
  std::u16string token;
  for (int i = 0; i < 4; ++i) token += (i ? u"-" : u"") + hex32(source());
  return token;
}

}  // namespace quor
