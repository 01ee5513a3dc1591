// Removal of whatever an earlier installation of the group left: the old
// installation folder's files, the shortcuts of every language, the browser
// and autostart registrations, the product key and the add/remove-programs
// entry. Best effort: failures are logged, moved aside or deferred to the
// next reboot, and nothing here stops the installation.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/folder_to_clean.h"
#include "installer/install_config.h"
#include "installer/windows/uninstall_journal.h"
#include "win32/portable/file_path.h"

namespace quor {

// The whole removal into the journal, after the leftovers of earlier runs
// are swept; the caller commits the journal (deletions that must wait for a
// reboot are scheduled there) or, when it keeps, may roll it back.
// A shared folder gives up only the product's names (payloadNames among them).
void removeOldInstallation(const InstallConfig& config, const std::optional<FolderToClean>& folder,
                           const UserContext& context, UninstallJournal& journal,
                           const std::vector<std::u16string>& payloadNames = {});

// Module files by their descriptions, program folders by their
// "content.txt", the name patterns, the fixed names, the extra program
// names, then the folder itself.
void removeInstallFolder(const FilePath& folder, UninstallJournal& journal,
                         std::u16string_view group,
                         const std::vector<std::u16string>& extraProgramNames);
// The same for a folder shared with other programs: module files, program
// folders and sharedFolderNames; no pattern or generic name, and the folder
// itself stays.
void removeSharedFolderNames(const FilePath& folder, UninstallJournal& journal,
                             std::u16string_view group,
                             const std::vector<std::u16string>& extraProgramNames,
                             const std::vector<std::u16string>& payloadNames);

void removeShortcutsAndRegistrations(UninstallJournal& journal, std::u16string_view group,
                                     const std::vector<ShortcutNameSet>& nameSets,
                                     const UserContext& context);

}  // namespace quor
