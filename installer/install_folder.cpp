#include "installer/install_folder.h"

#include "installer/setup_table.h"
#include "runtime/failures.h"

namespace quor {

FilePath productFolder(std::u16string_view appData, std::u16string_view group) {
  const FilePath vendor(FilePath(appData), u"Quorvella");
  return FilePath(vendor, std::u16string(kProductBaseName) + std::u16string(group));
}

std::optional<FilePath> installationFolder(bool pmInstall, std::u16string_view group,
                                           InstallFolderSource& shell) {
  if (!pmInstall) {
    const std::optional<std::u16string> appData = shell.roamingAppData();
    if (!appData) return std::nullopt;
    return productFolder(*appData, group);
  }
  std::optional<std::u16string> lowFolder;
  try {
    lowFolder = shell.localAppDataLow();
  } catch (const IoError& failure) {
    throw IoError(u"When getting install path: " + failure.text());
  }
  if (!lowFolder) throw IoError(u"SHGetKnownFolder path returns null");
  return FilePath(*lowFolder);
}

InstallConfig loadInstallConfig(QuorBuffer& table, bool pmInstall, std::int16_t userLanguage,
                                InstallFolderSource& shell, bool silent) {
  InstallConfig config = decodeInstallConfig(table, userLanguage, silent);
  config.installationFolder = installationFolder(pmInstall, config.group, shell);
  return config;
}

}  // namespace quor
