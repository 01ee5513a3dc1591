#include "installer/windows/load_install_config.h"

#include "win32/os_facts.h"
#include "win32/shell_folders.h"

namespace quor {

namespace {

constexpr int kCsidlAppData = 0x1A;            // CSIDL_APPDATA
constexpr std::uint32_t kFolderCurrent = 0;    // SHGFP_TYPE_CURRENT
constexpr std::uint32_t kCreateFolder = 0x8000;  // KF_FLAG_CREATE

}  // namespace

std::optional<std::u16string> ShellInstallFolders::roamingAppData() {
  return win32::folderPath(kCsidlAppData, userToken_, kFolderCurrent);
}

std::optional<std::u16string> ShellInstallFolders::localAppDataLow() {
  return win32::knownFolderPath(win32::kLocalAppDataLowId, kCreateFolder, userToken_);
}

std::int16_t userDefaultLanguage() { return win32::userDefaultLanguage(); }

InstallConfig loadInstallConfig(QuorBuffer& table, bool pmInstall, const UserContext& context,
                                bool silent) {
  ShellInstallFolders shell(context.userToken);
  return loadInstallConfig(table, pmInstall, userDefaultLanguage(), shell, silent);
}

}  // namespace quor
