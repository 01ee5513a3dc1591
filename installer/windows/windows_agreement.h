// The agreement choice and dialog as a run on Windows makes them: the
// browser storage of the UserContext's user, and the agreement dialog.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "installer/agreement.h"
#include "installer/command_line.h"
#include "installer/install_config.h"

namespace quor {

// The download tag of this program's file, then the browser storage (with
// the setup table's lookup configuration when it has one).
AgreementChoice chooseAgreement(const ArgumentMap& switches, const InstallConfig& config,
                                const UserContext& context);

// The modal agreement dialog for an agreement record; true when accepted.
// A handle passed to it by copy-data is closed only in a process running one
// of clientImages. SystemFailure when it cannot be shown.
bool showEulaDialog(const Eula& eula, const std::vector<std::u16string>& clientImages);

// The dialog for the default agreement; none when declined.
std::optional<AcceptedAgreement> askAgreement(const InstallConfig& config);

}  // namespace quor
