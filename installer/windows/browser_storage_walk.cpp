#include "installer/windows/browser_storage_walk.h"

#include "installer/browser_storage.h"
#include "runtime/failures.h"
#include "runtime/log.h"
#include "runtime/text.h"
#include "runtime/wall_clock.h"
#include "win32/files.h"
#include "win32/shell_folders.h"
#include "win32/whole_file.h"

namespace quor {

namespace {

constexpr std::u16string_view kFlashTag = u"flashcook";
constexpr std::u16string_view kSilverlightTag = u"silvercook";
constexpr int kCsidlAppData = 0x1A;       // CSIDL_APPDATA
constexpr int kCsidlLocalAppData = 0x1C;  // CSIDL_LOCAL_APPDATA
constexpr std::uint32_t kShgfpTypeCurrent = 0;
// An "id.dat" holds a web address and a record one element: anything near
// this size is no file of the agreement page, and is not read into memory.
constexpr std::int64_t kStorageFileLimit = 64 * 1024;

// The folder's entries that accept takes, each listed entry drawn from the
// budget; none once its entries are used up.
std::vector<std::u16string> listWithin(const FilePath& folder, StorageBudget& budget,
                                       std::u16string_view tag,
                                       bool (*accept)(std::u16string_view) = nullptr) {
  return win32::list(folder, [&](const FilePath&, const std::u16string& name) {
    return budget.takeEntry(tag) && (accept == nullptr || accept(name));
  });
}

// The whole file when it fits the per-file limit and the budget has bytes
// left; its bytes are drawn from the budget. IoError as readFileWithin.
std::optional<QuorBuffer> readWithin(const FilePath& file, StorageBudget& budget,
                                     std::u16string_view tag) {
  if (!budget.mayRead(tag)) return std::nullopt;
  QuorBuffer bytes = win32::readFileWithin(file.text(), kStorageFileLimit);
  budget.spendBytes(bytes.size());
  return bytes;
}

// A glued name continues in the first entry of each folder ending in '#'.
// The walk is bounded by the system's path length (a deeper folder cannot be
// listed, which ends it) and by the budget.
std::u16string gluedRecordName(const FilePath& folder, StorageBudget& budget) {
  std::u16string text;
  std::optional<FilePath> current = folder;
  while (current && win32::isDirectory(*current) && isGluedFolderName(current->name())) {
    const std::u16string name = current->name();
    const std::u16string added = name.substr(0, name.size() - 1);
    text += added;
    log(u"Flash cookie glueing back string: '" + text + u"' (added " + added + u")", kLevelInfo,
        kFlashTag);
    const std::vector<std::u16string> inside = listWithin(*current, budget, kFlashTag);
    current = inside.empty() ? std::nullopt : std::optional(FilePath(*current, inside.front()));
  }
  if (current) text += current->name();
  log(u"Flash cookie glueing back string finished: '" + text + u"' ", kLevelInfo, kFlashTag);
  return text;
}

std::u16string recordName(const FilePath& entry, StorageBudget& budget) {
  if (isGluedFolderName(entry.name()) && win32::isDirectory(entry)) {
    return gluedRecordName(entry, budget);
  }
  return entry.name();
}

std::optional<std::u16string> firstRecordId(const FilePath& folder, std::int64_t cutoff,
                                            StorageBudget& budget) {
  const std::vector<std::u16string> names =
      listWithin(folder, budget, kFlashTag, isFlashRecordCandidate);
  for (const std::u16string& name : names) {
    const FilePath entry(folder, name);
    if (auto id = flashRecordId(recordName(entry, budget), cutoff, entry.text())) return id;
  }
  return std::nullopt;
}

std::vector<std::u16string> pathTexts(const std::vector<FilePath>& paths) {
  std::vector<std::u16string> texts;
  texts.reserve(paths.size());
  for (const FilePath& path : paths) texts.push_back(path.text());
  return texts;
}

// Depth first, in listing order. Bounded like the glued walk by the path
// length and the budget.
void collectSiteFiles(const FilePath& folder, StorageBudget& budget,
                      std::vector<FilePath>& found) {
  for (const std::u16string& name : listWithin(folder, budget, kSilverlightTag)) {
    const FilePath entry(folder, name);
    if (win32::isDirectory(entry)) {
      collectSiteFiles(entry, budget, found);
    } else if (isSilverlightSiteFileName(name)) {
      found.push_back(entry);
    }
  }
}

// Only a text that can name a site is kept: the bytes of the others go.
void addSiteFile(SilverlightStore& store, const FilePath& idFile) {
  try {
    std::optional<QuorBuffer> bytes = readWithin(idFile, *store.budget, kSilverlightTag);
    if (!bytes) return;
    std::u16string key = silverlightSiteKey(bytes->takeAll());
    if (isSiteKeyWorthKeeping(key)) store.siteMap[std::move(key)].push_back(idFile);
  } catch (const IoError& failure) {
    log(u"Error reading idFile at: " + idFile.text() + u". " + failure.text(), kLevelInfo,
        kSilverlightTag);
  }
}

// The version of a fresh record; none for an expired, unreadable or
// malformed one (the last two logged).
std::optional<std::u16string> freshRecordVersion(const FilePath& file, std::int64_t cutoff,
                                                StorageBudget& budget) {
  try {
    std::optional<QuorBuffer> bytes = readWithin(file, budget, kSilverlightTag);
    if (!bytes) return std::nullopt;
    const SilverlightRecord record = readSilverlightRecord(*bytes);
    if (record.timestamp > cutoff) return record.version;
  } catch (const IoError& failure) {
    log(u"Error reading xmlFile at: " + file.text() + u". " + failure.text(), kLevelInfo,
        kSilverlightTag);
  } catch (const QuorException& failure) {
    log(u"Error parsing xmlFile at: " + file.text() + u". " + failure.text(), kLevelInfo,
        kSilverlightTag);
  }
  return std::nullopt;
}

std::optional<PreacceptedEula> recordBeside(const FilePath& idFile, std::int64_t cutoff,
                                            StorageBudget& budget) {
  const std::optional<FilePath> site = idFile.parent();
  if (!site) return std::nullopt;
  for (const std::u16string& name : listWithin(*site, budget, kSilverlightTag)) {
    const FilePath folder(*site, name);
    if (!win32::isDirectory(folder)) continue;
    const FilePath file(folder, kSilverlightRecordFile);
    if (!win32::exists(file)) continue;
    if (auto version = freshRecordVersion(file, cutoff, budget)) {
      log(u"Found eula version (" + *version + u") in: " + file.text(), kLevelInfo,
          kSilverlightTag);
      return PreacceptedEula{*version, std::u16string(eula_method::SilverlightCookie)};
    }
  }
  return std::nullopt;
}

void appendFound(std::vector<PreacceptedEula>& found, std::optional<PreacceptedEula> eula) {
  if (eula) found.push_back(std::move(*eula));
}

}  // namespace

FlashStore openFlashStore(std::int64_t userToken, std::shared_ptr<StorageBudget> budget) {
  FlashStore store;
  store.budget = std::move(budget);
  store.cutoff = recordCutoff(currentMillis());
  const std::optional<std::u16string> appData =
      win32::folderPath(kCsidlAppData, userToken, kShgfpTypeCurrent);
  if (!appData) return store;
  const FilePath sharedObjects(FilePath(*appData), kFlashSharedObjects);
  for (const std::u16string& name : listWithin(sharedObjects, *store.budget, kFlashTag)) {
    store.randomFolders.emplace_back(sharedObjects, name);
  }
  if (store.randomFolders.empty()) {
    log(u"No random code dir found.", kLevelInfo, kFlashTag);
  } else {
    log(u"Found random dir: " + braceList(pathTexts(store.randomFolders)), kLevelInfo, kFlashTag);
  }
  return store;
}

std::optional<PreacceptedEula> findFlashRecord(const FlashStore& store,
                                               const std::optional<std::u16string>& domainAndPath) {
  log(u"Trying domainAndPath: " + domainAndPath.value_or(u"null"), kLevelInfo, kFlashTag);
  if (!domainAndPath) return std::nullopt;
  for (const FilePath& randomFolder : store.randomFolders) {
    const std::optional<FilePath> folder = pathInside(randomFolder, *domainAndPath);
    if (!folder || !win32::exists(*folder)) continue;
    if (auto id = firstRecordId(*folder, store.cutoff, *store.budget)) {
      return PreacceptedEula{std::move(*id), std::u16string(eula_method::FlashCookie)};
    }
  }
  return std::nullopt;
}

SilverlightStore openSilverlightStore(std::int64_t userToken,
                                      std::shared_ptr<StorageBudget> budget) {
  SilverlightStore store;
  store.budget = std::move(budget);
  store.cutoff = recordCutoff(currentMillis());
  const std::optional<std::u16string> localAppData =
      win32::folderPath(kCsidlLocalAppData, userToken, kShgfpTypeCurrent);
  if (!localAppData) return store;
  const FilePath storage(FilePath(*localAppData), kSilverlightStorage);
  log(u"Found dir: " + storage.text() + u" exists:" +
          (win32::exists(storage) ? u"true" : u"false"),
      kLevelInfo, kSilverlightTag);
  std::vector<FilePath> idFiles;
  collectSiteFiles(storage, *store.budget, idFiles);
  for (const FilePath& idFile : idFiles) addSiteFile(store, idFile);
  return store;
}

std::optional<PreacceptedEula> findSilverlightRecord(const SilverlightStore& store,
                                                     const std::optional<std::u16string>& domain) {
  log(u"Trying domain: " + domain.value_or(u"null"), kLevelInfo, kSilverlightTag);
  if (!domain || store.siteMap.empty()) return std::nullopt;
  const auto site = store.siteMap.find(silverlightSiteKeyFor(*domain));
  if (site == store.siteMap.end()) return std::nullopt;
  for (const FilePath& idFile : site->second) {
    if (auto eula = recordBeside(idFile, store.cutoff, *store.budget)) return eula;
  }
  return std::nullopt;
}

std::vector<PreacceptedEula> findPreacceptedEulas(std::int64_t userToken,
                                                  const XmlNode* configuration) {
  std::vector<PreacceptedEula> found;
  auto budget = std::make_shared<StorageBudget>();
  if (configuration == nullptr) {
    const FlashStore flash = openFlashStore(userToken, budget);
    const SilverlightStore silverlight = openSilverlightStore(userToken, budget);
    appendFound(found, findFlashRecord(flash, defaultFlashDomainAndPath()));
    appendFound(found, findSilverlightRecord(silverlight, defaultSilverlightDomain()));
    return found;
  }
  std::optional<FlashStore> flash;
  std::optional<SilverlightStore> silverlight;
  for (const StorageCheck& check : storageChecks(*configuration)) {
    const bool isFlash = check.kind == StorageCheck::Kind::Flash;
    if (isFlash && !flash) flash = openFlashStore(userToken, budget);
    if (!isFlash && !silverlight) silverlight = openSilverlightStore(userToken, budget);
    if (!check.location) {
      log(missingLocationText(check), kLevelInfo, isFlash ? kFlashTag : kSilverlightTag);
    } else if (isFlash) {
      appendFound(found, findFlashRecord(*flash, check.location));
    } else {
      appendFound(found, findSilverlightRecord(*silverlight, check.location));
    }
  }
  return found;
}

}  // namespace quor
