#include "installer/folder_to_clean.h"

#include "installer/module_key.h"
#include "installer/owner_check.h"
#include "installer/removal_names.h"

namespace quor {

namespace {

constexpr std::size_t kDriveRootLength = 3;  // "C:\"

bool isModuleDescription(const std::u16string& name) {
  const std::optional<ModuleKey> key = ModuleKey::fromFileName(name);
  return key && lowerCase(name) == lowerCase(key->descriptionFileName());
}

std::optional<std::u16string> whyNotTheProducts(const FilePath& candidate, bool shared,
                                                std::u16string_view clientName,
                                                OldFolderQuestions& ask) {
  if (candidate.prefix().size() != kDriveRootLength || candidate.prefix()[1] != u':') {
    return u"it is not an absolute local path";
  }
  if (candidate.segments().empty()) return u"it is a drive root";
  if (!shared && ask.isShellFolder(candidate)) {
    return u"it is a folder of the shell or the user's profile folder";
  }
  if (!holdsProductFiles(ask.namesIn(candidate), clientName)) {
    return u"it holds neither the client nor a module description";
  }
  return std::nullopt;
}

}  // namespace

bool holdsProductFiles(const std::vector<std::u16string>& names, std::u16string_view clientName) {
  const std::u16string client = lowerCase(clientName);
  for (const std::u16string& name : names) {
    if (lowerCase(name) == client || isModuleDescription(name)) return true;
  }
  return false;
}

CleanChoice chooseFolderToClean(const std::optional<std::u16string>& recordFolder,
                                const FilePath& runFolder, std::u16string_view clientName,
                                OldFolderQuestions& ask) {
  const std::optional<FilePath> sharedFolder = ask.protectedModeFolder();
  const std::optional<FilePath> sharedResolved =
      sharedFolder ? ask.resolve(*sharedFolder) : std::nullopt;
  auto isShared = [&](const FilePath& folder) {
    return sharedFolder &&
           (folder == *sharedFolder || (sharedResolved && folder == *sharedResolved));
  };
  const FolderToClean ownRun{runFolder, isShared(runFolder)};
  if (!recordFolder || recordFolder->empty()) return {ownRun, std::nullopt};
  std::optional<std::u16string> reason = whyNotPlainSpelling(*recordFolder);
  std::optional<FilePath> resolved;
  if (!reason && !(resolved = ask.resolve(FilePath(*recordFolder)))) {
    reason = u"it cannot be resolved";
  }
  const std::optional<FilePath> resolvedRun = ask.resolve(runFolder);
  if (resolved && (*resolved == runFolder || (resolvedRun && *resolved == *resolvedRun))) {
    return {ownRun, std::nullopt};
  }
  const FilePath candidate = resolved.value_or(runFolder);
  const bool shared = resolved && isShared(candidate);
  if (!reason) reason = whyNotTheProducts(candidate, shared, clientName, ask);
  if (reason) {
    return {ownRun, u"The installation record names the folder " + *recordFolder +
                        u", which is passed over: " + *reason + u"; cleans " +
                        runFolder.text() + u" instead"};
  }
  return {{candidate, shared}, std::nullopt};
}

}  // namespace quor
