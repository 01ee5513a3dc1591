// loadInstallConfig as the installer calls it on Windows: the user's default
// LANGID and the shell's folders for the UserContext's token feed the pure
// decoding and folder decisions of installer/.
#pragma once

#include "formats/quor_buffer.h"
#include "installer/install_config.h"
#include "installer/install_folder.h"

namespace quor {

// CSIDL_APPDATA and FOLDERID_LocalAppDataLow (created when missing) for a token.
class ShellInstallFolders final : public InstallFolderSource {
 public:
  explicit ShellInstallFolders(std::int64_t userToken) : userToken_(userToken) {}
  std::optional<std::u16string> roamingAppData() override;
  std::optional<std::u16string> localAppDataLow() override;

 private:
  std::int64_t userToken_;
};

// GetUserDefaultLangID as a signed 16-bit value.
std::int16_t userDefaultLanguage();

// EndOfDataError for a damaged table, FormatError for no language or no
// agreement, IoError when a protected-mode install has no folder.
InstallConfig loadInstallConfig(QuorBuffer& table, bool pmInstall, const UserContext& context,
                                bool silent);

}  // namespace quor
