/*
 * Supplies the agreement logic with its Windows parts, the storage lookup and the modal dialog, by
 * forwarding to overloads that take them as arguments.
 */
#include "installer/windows/windows_agreement.h"

#include "installer/windows/browser_storage_walk.h"
#include "win32/agreement_dialog.h"

namespace quor {

AgreementChoice chooseAgreement(const ArgumentMap& switches, const InstallConfig& config,
                                const UserContext& context) {
  // The lookup is an argument, so it runs before the switches are examined.
  return chooseAgreement(
      switches, config,
      findPreacceptedEulas(context.userToken, config.storageLookupConfiguration.get()));
}

bool showEulaDialog(const Eula& eula) {
  // The fields are matched by position, with both labels before the text.
  return win32::showAgreementDialog({eula.title, eula.description, eula.acceptLabel,
                                     eula.rejectLabel, eula.text, eula.acceptButtonWidth,
                                     eula.rejectButtonWidth});
}

std::optional<AcceptedAgreement> askAgreement(const InstallConfig& config) {
  return askAgreement(config, showEulaDialog);
}

}  // namespace quor
