#include "win32/shell_entries.h"

#include "runtime/failures.h"
#include "runtime/log.h"
#include "win32/portable/registry_paths.h"
#include "win32/portable/uninstall_entry_values.h"
#include "win32/registry.h"
#include "win32/registry_copy.h"
#include "win32/registry_tree.h"

namespace quor::win32 {

namespace {

constexpr std::u16string_view kUninstallLog = u"uninst";

}  // namespace

void writeUninstallEntry(const std::u16string& clientExecutable,
                         const std::optional<std::u16string>& iconFile,
                         std::u16string_view productKeyName, const std::u16string& displayName,
                         const InstalledProductFacts& installed, std::int64_t root) {
  try {
    ScopedKey key(createKey(root, uninstallEntryPath(productKeyName), kRegOptionNonVolatile,
                            kKeySetValue | kKeyCreateSubKey));
    for (const NamedRegistryValue& entry :
         uninstallEntryValues(clientExecutable, iconFile, displayName, installed)) {
      writeValue(key.get(), entry.name, entry.value);
    }
  } catch (const IoError& failure) {
    logDetail(LogMessage(failure), u"When writing uninstaller information", kLevelWarning,
              kUninstallLog);
  }
}

void removeUninstallEntry(std::int64_t root, std::u16string_view productKeyName) {
  ScopedKey parent(openKey(root, std::u16string(kUninstallParentPath), kKeyDelete));
  deleteKey(parent.get(), std::u16string(productKeyName));
}

void removeRunEntry(std::u16string_view group) {
  ScopedKey run(openKey(kHkeyCurrentUser, std::u16string(kRunKeyPath), kKeySetValue));
  deleteValue(run.get(), productKeyName(group));
}

void removeProductEntries(std::u16string_view group, std::int64_t root) {
  log(u"Uninstalls program from registration database.", kLevelInfo, kUninstallLog);
  try {
    deleteKeyTreeExcept(root, productKeyPath(group), {std::u16string(kLeftoversKeyName)});
  } catch (const IoError& failure) {
    log(u"When deleting our registration keys: " + failure.text(), kLevelInfo, kUninstallLog);
  }
  try {
    removeRunEntry(group);
  } catch (const IoError& failure) {
    log(u"Could not delete startup entry: " + failure.text(), kLevelWarning, u"QuorProto");
  }
  try {
    removeUninstallEntry(root, productKeyName(group));
  } catch (const IoError& failure) {
    log(u"When uninstalling uninstaller:" + failure.text(), kLevelWarning, kUninstallLog);
  }
}

}  // namespace quor::win32
