#include "installer/windows/windows_agreement.h"

#include "installer/windows/browser_storage_walk.h"
#include "installer/windows/download_tag_eula.h"
#include "win32/agreement_dialog.h"

namespace quor {

AgreementChoice chooseAgreement(const ArgumentMap& switches, const InstallConfig& config,
                                const UserContext& context) {
  // After the command line's and before the browser storage's.
  std::vector<PreacceptedEula> finds = findDownloadTagEula();
  const std::vector<PreacceptedEula> storage =
      findPreacceptedEulas(context.userToken, config.storageLookupConfiguration.get());
  finds.insert(finds.end(), storage.begin(), storage.end());
  return chooseAgreement(switches, config, finds);
}

bool showEulaDialog(const Eula& eula) {
  return win32::showAgreementDialog({eula.title, eula.description, eula.acceptLabel,
                                     eula.rejectLabel, eula.text, eula.acceptButtonWidth,
                                     eula.rejectButtonWidth});
}

std::optional<AcceptedAgreement> askAgreement(const InstallConfig& config) {
  return askAgreement(config, showEulaDialog);
}

}  // namespace quor
