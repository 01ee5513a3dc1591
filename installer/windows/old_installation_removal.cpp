#include "installer/windows/old_installation_removal.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

#include "formats/charsets.h"
#include "formats/quor_buffer.h"
#include "formats/xml_reader.h"
#include "installer/module_key.h"
#include "installer/payload_archive.h"
#include "installer/removal_names.h"
#include "runtime/failures.h"
#include "runtime/log.h"
#include "runtime/text.h"
#include "win32/files.h"
#include "win32/portable/registration_scripts.h"
#include "win32/portable/registry_paths.h"
#include "win32/registrations.h"
#include "win32/shell_entries.h"
#include "win32/shell_folders.h"
#include "win32/whole_file.h"

namespace quor {

namespace {

constexpr std::u16string_view kTag = u"uninst";
constexpr std::int64_t kContentFileLimit = 100000;
constexpr int kCsidlPrograms = 0x0002;
constexpr int kCsidlDesktopDirectory = 0x0010;
constexpr int kCsidlLocalAppData = 0x001C;
constexpr std::uint32_t kShgfpTypeCurrent = 0;

std::u16string inFolder(const FilePath& folder, std::u16string_view name) {
  return FilePath(folder, name).text();
}

// Names from files of the old installation are outside input.
bool acceptPlainName(const std::u16string& name, const std::u16string& source) {
  if (isPlainFileName(name)) return true;
  log(u"Skips the name \"" + name + u"\" in " + source + u": not a plain file name",
      kLevelWarning, kTag);
  return false;
}

std::unique_ptr<XmlNode> readModuleDescription(const std::u16string& path, const ModuleKey& key) {
  try {
    QuorBuffer bytes = win32::readWholeFile(path, std::numeric_limits<std::int32_t>::max());
    return parseXml(bytes);
  } catch (const IoError& failure) {
    log(u"When reading module.xml for module " + key.text() + u": " + failure.text(),
        kLevelWarning, kTag);
  } catch (const QuorException& failure) {
    log(u"When parsing module.xml for module " + key.text() + u": " + failure.text(),
        kLevelWarning, kTag);
  }
  return nullptr;
}

// In a folder of the product's the folder's ownership covers the module's
// files; in a shared one each is the product's by its module's name.
void deleteModuleFile(UninstallJournal& journal, const std::u16string& path, bool shared) {
  if (shared) journal.owner().ownPath(path);
  journal.deleteFile(path);
}

void removeModule(const FilePath& folder, const ModuleKey& key, UninstallJournal& journal,
                  bool shared) {
  const std::u16string description = inFolder(folder, key.descriptionFileName());
  if (std::unique_ptr<XmlNode> root = readModuleDescription(description, key)) {
    for (const std::u16string& name : moduleFileNames(*root)) {
      if (acceptPlainName(name, description)) {
        deleteModuleFile(journal, inFolder(folder, key.text() + u"-" + name), shared);
      }
    }
  }
  deleteModuleFile(journal, description, shared);
}

std::u16string readContentFile(const std::u16string& path) {
  try {
    QuorBuffer bytes = win32::readWholeFile(path, kContentFileLimit);
    return decodeUtf8(bytes.takeAll());
  } catch (const IoError& failure) {
    log(u"Could not read " + path + u": " + failure.text(), kLevelInfo, kTag);
    return {};
  }
}

void removeProgramFolder(const FilePath& folder, const std::u16string& name,
                         UninstallJournal& journal) {
  log(u"Tries to delete program in " + name, kLevelInfo, kTag);
  const FilePath program(folder, name);
  const std::u16string content = inFolder(program, u"content.txt");
  for (const std::u16string& file : programContentNames(readContentFile(content))) {
    if (acceptPlainName(file, content)) journal.deleteFile(inFolder(program, file));
  }
  journal.deleteFile(content);
  journal.deleteFolder(program.text());
}

std::vector<std::u16string> listInstallFolder(const FilePath& folder) {
  try {
    return win32::listOrRaise(folder);
  } catch (const IoError& failure) {
    log(u"Could not read files in installation directory:" + failure.text(), kLevelInfo);
    return {};
  }
}

// Languages share most shortcut names: a path already deleted (or found
// absent) is not asked for again. One whose deletion failed is tried again,
// so a menu folder emptied by a later set's links still goes.
class DistinctDeletions {
 public:
  explicit DistinctDeletions(UninstallJournal& journal) : journal_(journal) {}
  void file(const std::u16string& path) {
    if (!settled(path) && journal_.deleteFile(path)) settled_.emplace_back(path);
  }
  void folder(const std::u16string& path) {
    if (!settled(path) && journal_.deleteFolder(path)) settled_.emplace_back(path);
  }

 private:
  bool settled(const std::u16string& path) const {
    const FilePath candidate(path);
    return std::find(settled_.begin(), settled_.end(), candidate) != settled_.end();
  }
  UninstallJournal& journal_;
  std::vector<FilePath> settled_;
};

// A file of the product's own naming in a folder that is not the product's
// (the desktop, the shared folder, the browsers' plug-in folders).
void deleteNamedFile(UninstallJournal& journal, const std::u16string& path) {
  journal.owner().ownPath(path);
  journal.deleteFile(path);
}

void removeShortcuts(UninstallJournal& journal, std::u16string_view group,
                     const std::vector<ShortcutNameSet>& nameSets, std::int64_t token) {
  log(u"Deletes from startmenu and from desktop", kLevelInfo, kTag);
  const std::optional<std::u16string> programs =
      win32::folderPath(kCsidlPrograms, token, kShgfpTypeCurrent);
  const std::optional<std::u16string> desktop =
      win32::folderPath(kCsidlDesktopDirectory, token, kShgfpTypeCurrent);
  const std::vector<MessageArgument> arguments{std::u16string(group)};
  DistinctDeletions deletions(journal);
  for (const ShortcutNameSet& set : nameSets) {
    const std::u16string product = formatMessage(set.productName, arguments);
    if (programs) {
      const FilePath menu(FilePath(*programs), product);
      journal.owner().ownFolder(menu.text());
      for (const std::u16string& link :
           {product, formatMessage(set.licenseName, arguments),
            formatMessage(set.uninstallName, arguments)}) {
        deletions.file(inFolder(menu, link + u".lnk"));
      }
      deletions.folder(menu.text());
    }
    if (desktop) {
      const std::u16string link = inFolder(FilePath(*desktop), product + u".lnk");
      journal.owner().ownPath(link);
      deletions.file(link);
    }
  }
}

// What the rollback copies found missing a moment ago: the removal, which
// only takes keys away, need not ask again.
win32::KnownAbsentKeys seenAbsent(const UninstallJournal& journal, std::int64_t root) {
  return [&journal, root](std::u16string_view path) { return journal.sawAbsentKey(root, path); };
}

void keepScriptTrees(UninstallJournal& journal, const RegistryScript& script, std::int64_t root) {
  if (!journal.keeping()) return;
  for (const std::u16string& path : script.ownedTreePaths()) journal.keepKeyTree(root, path);
}

void removeLocalTemporaryFolder(UninstallJournal& journal, std::u16string_view group,
                                std::int64_t token) {
  const std::optional<std::u16string> local =
      win32::folderPath(kCsidlLocalAppData, token, kShgfpTypeCurrent);
  if (!local || !win32::exists(FilePath(*local))) return;
  const FilePath vendor(FilePath(*local), u"Quorvella");
  const FilePath base(vendor, std::u16string(kProductBaseName) + std::u16string(group));
  const FilePath temp(base, u"Temp");
  journal.owner().ownFolder(base.text());
  journal.owner().ownPath(vendor.text());
  for (const std::u16string& name : win32::list(temp)) {
    if (lowerCase(name).starts_with(u"tmp-")) journal.deleteFile(inFolder(temp, name));
  }
  journal.deleteFolder(temp.text());
  journal.deleteFolder(base.text());
  journal.deleteFolder(vendor.text());
}

// The steps every folder takes: the listing, the module files and the
// program folders. In a shared folder only the modules named in `modules`
// (the payload's) are the product's. Returns the listing.
std::vector<std::u16string> removeModulesAndPrograms(
    const FilePath& folder, UninstallJournal& journal,
    const std::optional<std::vector<std::u16string>>& modules = std::nullopt) {
  log(u"Tries to uninstall from directory " + folder.text(), kLevelInfo, kTag);
  std::vector<std::u16string> names = listInstallFolder(folder);
  for (const ModuleKey& key : moduleKeysOf(names)) {
    if (modules && std::find(modules->begin(), modules->end(), key.module) == modules->end()) {
      log(u"Leaves the module " + key.text() + u" in " + folder.text() +
              u" alone: the product has no module of that name",
          kLevelInfo, kTag);
      continue;
    }
    removeModule(folder, key, journal, modules.has_value());
  }
  for (const std::u16string& name : names) {
    if (!isProgramFolderName(name)) continue;
    if (modules) journal.owner().ownFolder(inFolder(folder, name));
    removeProgramFolder(folder, name, journal);
  }
  return names;
}

}  // namespace

void removeOldInstallation(const InstallConfig& config, const std::optional<FolderToClean>& folder,
                           const UserContext& context, UninstallJournal& journal,
                           const std::vector<std::u16string>& payloadNames) {
  log(u"Uninstalls for user", kLevelInfo, kTag);
  const OwnerCheck::AbsencesRemembered absences(journal.owner());
  journal.sweepLeftovers(folder ? std::optional<FilePath>(folder->folder) : std::nullopt);
  if (folder && folder->shared) {
    removeSharedFolderNames(folder->folder, journal, config.group, config.extraProgramNames,
                            payloadNames);
  } else if (folder) {
    removeInstallFolder(folder->folder, journal, config.group, config.extraProgramNames);
  }
  removeShortcutsAndRegistrations(journal, config.group, config.shortcutNameSets, context);
  log(u"We are finished uninstalling old version", kLevelInfo, kTag);
}

void removeInstallFolder(const FilePath& folder, UninstallJournal& journal,
                         std::u16string_view group,
                         const std::vector<std::u16string>& extraProgramNames) {
  journal.owner().ownFolder(folder.text());
  const std::vector<std::u16string> names = removeModulesAndPrograms(folder, journal);
  for (const std::u16string& name : names) {
    if (matchesRemovalPattern(name)) journal.deleteFile(inFolder(folder, name));
  }
  for (const std::u16string& name : fixedFileNames(group)) {
    journal.deleteFile(inFolder(folder, name));
  }
  for (const std::u16string& name : extraProgramNames) {
    if (name.find(u"..") == std::u16string::npos) journal.deleteFile(inFolder(folder, name));
  }
  journal.deleteFolder(folder.text());
}

void removeSharedFolderNames(const FilePath& folder, UninstallJournal& journal,
                             std::u16string_view group,
                             const std::vector<std::u16string>& extraProgramNames,
                             const std::vector<std::u16string>& payloadNames) {
  removeModulesAndPrograms(folder, journal, productModules(payloadNames));
  log(u"The folder is shared with other programs: only the product's own names are removed",
      kLevelInfo, kTag);
  for (const std::u16string& name : sharedFolderNames(group, payloadNames, extraProgramNames)) {
    if (name.find(u"..") == std::u16string::npos) deleteNamedFile(journal, inFolder(folder, name));
  }
}

void removeShortcutsAndRegistrations(UninstallJournal& journal, std::u16string_view group,
                                     const std::vector<ShortcutNameSet>& nameSets,
                                     const UserContext& context) {
  removeShortcuts(journal, group, nameSets, context.userToken);
  log(u"Uninstalls activex component.", kLevelInfo, kTag);
  keepScriptTrees(journal, activexScript(group, std::nullopt, true), context.rootKey);
  keepScriptTrees(journal, activexScript(group, std::nullopt, true), kHkeyLocalMachine);
  journal.keepKeyTree(kHkeyLocalMachine, preApprovalPath(group));
  win32::removeActivexRegistration(group, context.rootKey, seenAbsent(journal, context.rootKey));
  win32::removeActivexRegistration(group, kHkeyLocalMachine,
                                   seenAbsent(journal, kHkeyLocalMachine));
  win32::removePreApproval(group, seenAbsent(journal, kHkeyLocalMachine));
  log(u"Uninstalls netscape component.", kLevelInfo, kTag);
  keepScriptTrees(journal, pluginScript(group, std::nullopt), kHkeyCurrentUser);
  win32::removePluginRegistration(
      group, context.userToken,
      [&journal](const std::u16string& path) { deleteNamedFile(journal, path); },
      seenAbsent(journal, kHkeyCurrentUser));
  log(u"Uninstalls protocol.", kLevelInfo, kTag);
  keepScriptTrees(journal, protocolScript(group, std::nullopt), context.rootKey);
  win32::removeProtocolRegistration(group, context.rootKey, seenAbsent(journal, context.rootKey));
  log(u"Uninstalls elevation keys.", kLevelInfo, kTag);
  journal.keepKeyTree(context.rootKey, elevationPolicyKeyPath());
  win32::removeElevationPolicy(context.rootKey, seenAbsent(journal, context.rootKey));
  // The product key tree, the Run value and the add/remove-programs entry,
  // each logged there. The new installation writes the record and the entry
  // again, so putting them back replaces what it wrote.
  const std::u16string product = productKeyName(group);
  journal.keepKeyTree(context.rootKey, productKeyPath(group), {std::u16string(kLeftoversKeyName)});
  journal.keepValue(kHkeyCurrentUser, std::u16string(kRunKeyPath), product);
  journal.keepKeyTree(context.rootKey, uninstallEntryPath(product));
  win32::removeProductEntries(group, context.rootKey);
  removeLocalTemporaryFolder(journal, group, context.userToken);
}

}  // namespace quor
