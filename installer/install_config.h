// InstallConfig: what the setup table decides for one run (group, names,
// texts of the chosen language, agreements) plus the installation folder and
// the silent flag. Built once by loadInstallConfig and read by every step;
// UserContext is the registry root and user token passed beside it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/xml_node.h"
#include "installer/messages.h"
#include "win32/portable/file_path.h"
#include "win32/portable/registry_paths.h"

namespace quor {

struct UserContext {
  std::int64_t rootKey = kHkeyCurrentUser;
  std::int64_t userToken = 0;  // 0: the current user
};

// Message texts that may hold %1 for the group; one set per language and
// per wording the product has used, so that old shortcuts can be found.
struct ShortcutNameSet {
  std::u16string productName;
  std::u16string licenseName;
  std::u16string uninstallName;

  friend bool operator==(const ShortcutNameSet&, const ShortcutNameSet&) = default;
};

using StringMap = std::map<std::u16string, std::u16string, std::less<>>;

// The product's own name, the stem of folder, registry key and entry names.
inline constexpr std::u16string_view kProductBaseName = u"Quorvella Streaming Services";

struct InstallConfig {
  std::u16string group;
  std::u16string clientExecutableName;
  std::optional<std::u16string> afterInstallArgument;
  bool customIcon = false;
  bool promptAfterUninstall = false;
  StringMap properties;
  std::u16string languageCode;
  MessageTable messages;
  // Agreement id -> RTF text, from every agreement of the table.
  StringMap agreements;
  Eula defaultAgreement;
  // Shared so that the configuration stays copyable; never changed.
  std::shared_ptr<const XmlNode> storageLookupConfiguration;
  std::vector<ShortcutNameSet> shortcutNameSets;
  std::vector<std::u16string> extraProgramNames;
  bool silent = false;
  // None when the shell knows no application-data folder.
  std::optional<FilePath> installationFolder;

  // "Quorvella Streaming Services" + group.
  std::u16string productFullName() const { return std::u16string(kProductBaseName) + group; }
};

}  // namespace quor
