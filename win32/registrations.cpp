#include "win32/registrations.h"

#include <windows.h>
#include <shlobj.h>

#include <optional>
#include <utility>
#include <vector>

#include "runtime/assertions.h"
#include "runtime/failures.h"
#include "runtime/log.h"
#include "win32/os_error.h"
#include "win32/portable/registration_scripts.h"
#include "win32/portable/registry_paths.h"
#include "win32/registry.h"
#include "win32/shell_folders.h"

namespace quor::win32 {

namespace {

constexpr std::u16string_view kRegistryLog = u"regmisc";
constexpr std::int64_t kErrorFileNotFound = ERROR_FILE_NOT_FOUND;

// A key of the walk: 0 while unopened; only keys the walk opened are owned.
// A missing key is entered once for each of its subkeys; while its parent
// stays open, the failure of the first open answers the others, each a
// server round trip under Wine.
struct WalkKey {
  std::int64_t handle = 0;
  ScopedKey owner;
  std::optional<std::u16string> name;
  std::vector<std::pair<std::optional<std::u16string>, std::u16string>> failedBelow;
  // From the root ("" for the root itself), when every name on the way is one.
  std::optional<std::u16string> path;
};

// What opening or deleting a key that is not there raises.
std::u16string notFoundText() {
  return OsError(kErrorFileNotFound, systemMessage(kErrorFileNotFound)).text();
}

bool seenAbsent(const KnownAbsentKeys& absent, const std::optional<std::u16string>& path) {
  return absent && path && absent(*path);
}

std::optional<std::u16string> pathBelow(const WalkKey& parent,
                                        const std::optional<std::u16string>& name) {
  if (!name || !parent.path) return std::nullopt;
  return parent.path->empty() ? *name : *parent.path + u"\\" + *name;
}

const std::optional<std::u16string>& stringAt(const std::vector<ScriptToken>& tokens,
                                              std::size_t index) {
  require(index < tokens.size() && tokens[index].kind == ScriptToken::StringToken);
  return tokens[index].text;
}

const std::u16string* earlierFailure(const WalkKey& parent,
                                     const std::optional<std::u16string>& name) {
  for (const auto& [failedName, text] : parent.failedBelow) {
    if (failedName == name) return &text;
  }
  return nullptr;
}

void logOpenFailure(WalkKey& key, WalkKey& parent, const std::u16string& text) {
  log(u"When opening " + key.name.value_or(u"null") + u": " + text, kLevelInfo, kRegistryLog);
  parent.failedBelow.emplace_back(key.name, text);
}

// Below an unopened parent the open fails too, and is logged as well.
void openBelow(WalkKey& key, WalkKey& parent, const KnownAbsentKeys& absent) {
  if (const std::u16string* text = earlierFailure(parent, key.name)) {
    log(u"When opening " + key.name.value_or(u"null") + u": " + *text, kLevelInfo, kRegistryLog);
    return;
  }
  if (parent.handle != 0 && seenAbsent(absent, key.path)) {
    logOpenFailure(key, parent, notFoundText());
    return;
  }
  try {
    key.owner.reset(openKey(parent.handle, key.name, kKeyDelete));
    key.handle = key.owner.get();
  } catch (const IoError& failure) {
    logOpenFailure(key, parent, failure.text());
  }
}

void deleteBelow(std::int64_t parent, const std::optional<std::u16string>& name,
                 bool seenMissing) {
  if (seenMissing) {
    log(u"When deleting " + *name + u": " + notFoundText(), kLevelInfo, kRegistryLog);
    return;
  }
  try {
    deleteKey(parent, name);
  } catch (const IoError& failure) {
    log(u"When deleting " + name.value_or(u"null") + u": " + failure.text(), kLevelInfo,
        kRegistryLog);
  }
}

}  // namespace

void runRemovalScript(const RegistryScript& script, std::int64_t root,
                      const KnownAbsentKeys& absent) {
  const std::vector<ScriptToken>& tokens = script.tokens();
  WalkKey current{root, ScopedKey(), std::nullopt, {}, u""};
  std::vector<WalkKey> stack;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    switch (tokens[i].kind) {
      case ScriptToken::KeyToken: {
        require(!stack.empty() || current.handle != 0);
        if (current.handle == 0) openBelow(current, stack.back(), absent);
        stack.push_back(std::move(current));
        const std::optional<std::u16string>& name = stringAt(tokens, ++i);
        current = WalkKey{0, ScopedKey(), name, {}, pathBelow(stack.back(), name)};
        break;
      }
      case ScriptToken::ValueToken:
        i += 2;
        break;
      case ScriptToken::EndOwnedToken:
      case ScriptToken::EndSharedToken: {
        require(!stack.empty());
        current.owner.reset();
        std::optional<std::u16string> oldName = std::move(current.name);
        // A key opened is there; one never opened (a leaf, or seen absent) may not be.
        const bool seenMissing = current.handle == 0 && seenAbsent(absent, current.path);
        current = std::move(stack.back());
        stack.pop_back();
        if (tokens[i].kind == ScriptToken::EndOwnedToken && current.handle != 0) {
          deleteBelow(current.handle, oldName, seenMissing);
        }
        break;
      }
      case ScriptToken::StringToken:
        failAssertion(u"Registry script string out of place");
    }
  }
}

void removeActivexRegistration(std::u16string_view group, std::int64_t root,
                               const KnownAbsentKeys& absent) {
  runRemovalScript(activexScript(group, std::nullopt, true), root, absent);
}

void removeProtocolRegistration(std::u16string_view group, std::int64_t root,
                                const KnownAbsentKeys& absent) {
  runRemovalScript(protocolScript(group, std::nullopt), root, absent);
}

void removePluginRegistration(std::u16string_view group, std::int64_t userToken,
                              const FileDeletion& deleteFile, const KnownAbsentKeys& absent) {
  runRemovalScript(pluginScript(group, std::nullopt), kHkeyCurrentUser, absent);
  auto folders = pluginFolderPairs(folderPath(CSIDL_APPDATA, userToken, SHGFP_TYPE_CURRENT));
  for (const PluginFolderPair& pair : folders) {
    deleteFile(pair.first + u"\\" + pluginDllName(group));
    deleteFile(pair.second + u"\\" + pluginXptName(group));
  }
}

void addPreApproval(std::u16string_view group) {
  try {
    ScopedKey key(createKey(kHkeyLocalMachine, preApprovalPath(group), kRegOptionNonVolatile,
                            kKeyCreateSubKey));
  } catch (const IoError& failure) {
    log(u"When installing approved guid in local_macine: " + failure.text(), kLevelWarning,
        kRegistryLog);
  }
}

void removePreApproval(std::u16string_view group, const KnownAbsentKeys& absent) {
  std::u16string path = preApprovalPath(group);
  if (seenAbsent(absent, path)) {
    log(u"When deleting key " + path + u": " + notFoundText(), kLevelInfo, kRegistryLog);
    return;
  }
  try {
    deleteKey(kHkeyLocalMachine, path);
  } catch (const IoError& failure) {
    log(u"When deleting key " + path + u": " + failure.text(), kLevelInfo, kRegistryLog);
  }
}

void removeElevationPolicy(std::int64_t root, const KnownAbsentKeys& absent) {
  if (seenAbsent(absent, elevationPolicyKeyPath())) {
    log(u"When deleting elevation key: " + notFoundText(), kLevelInfo, u"uninst");
    return;
  }
  try {
    deleteKey(root, elevationPolicyKeyPath());
  } catch (const IoError& failure) {
    log(u"When deleting elevation key: " + failure.text(), kLevelInfo, u"uninst");
  }
}

}  // namespace quor::win32
