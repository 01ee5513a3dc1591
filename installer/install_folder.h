// Where the installation goes: the roaming application-data folder +
// "Quorvella" + the product's full name, or for a protected-mode install
// the low-integrity local application-data folder itself. The shell answers
// through an InstallFolderSource; the decisions and texts are here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formats/quor_buffer.h"
#include "installer/install_config.h"
#include "win32/portable/file_path.h"

namespace quor {

class InstallFolderSource {
 public:
  virtual ~InstallFolderSource() = default;
  // The current CSIDL_APPDATA folder; none when the shell has none.
  virtual std::optional<std::u16string> roamingAppData() = 0;
  // FOLDERID_LocalAppDataLow, created when missing; none when the system
  // lacks the function or gives no path; IoError when the call fails.
  virtual std::optional<std::u16string> localAppDataLow() = 0;
};

// The folder below an application-data folder: appData\Quorvella\<full name>.
FilePath productFolder(std::u16string_view appData, std::u16string_view group);

// None when the roaming folder is unknown (the caller reports it). A
// protected-mode install without its folder fails: IoError
// "SHGetKnownFolder path returns null", or "When getting install path: " +
// the shell's failure text.
std::optional<FilePath> installationFolder(bool pmInstall, std::u16string_view group,
                                           InstallFolderSource& shell);

// decodeInstallConfig, then the installation folder.
InstallConfig loadInstallConfig(QuorBuffer& table, bool pmInstall, std::int16_t userLanguage,
                                InstallFolderSource& shell, bool silent);

}  // namespace quor
