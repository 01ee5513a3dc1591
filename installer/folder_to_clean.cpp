#include "installer/folder_to_clean.h"

#include "installer/module_key.h"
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
  auto isShared = [&sharedFolder](const FilePath& folder) {
    return sharedFolder && folder == *sharedFolder;
  };
  const FolderToClean ownRun{runFolder, isShared(runFolder)};
  if (!recordFolder || recordFolder->empty()) return {ownRun, std::nullopt};
  const FilePath candidate(*recordFolder);
  if (candidate == runFolder) return {ownRun, std::nullopt};
  const bool shared = isShared(candidate);
  if (std::optional<std::u16string> reason = whyNotTheProducts(candidate, shared, clientName, ask)) {
    return {ownRun, u"The installation record names the folder " + *recordFolder +
                        u", which is passed over: " + *reason + u"; cleans " +
                        runFolder.text() + u" instead"};
  }
  return {{candidate, shared}, std::nullopt};
}

}  // namespace quor
