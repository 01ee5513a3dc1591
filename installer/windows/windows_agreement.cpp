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

bool showEulaDialog(const Eula& eula, const std::vector<std::u16string>& clientImages) {
  return win32::showAgreementDialog({eula.title, eula.description, eula.acceptLabel,
                                     eula.rejectLabel, eula.text, eula.acceptButtonWidth,
                                     eula.rejectButtonWidth, clientImages});
}

std::optional<AcceptedAgreement> askAgreement(const InstallConfig& config) {
  // Only the client of this run's folder may pass the dialog a handle to close.
  std::vector<std::u16string> clients;
  if (config.installationFolder) {
    clients.push_back(FilePath(*config.installationFolder, config.clientExecutableName).text());
  }
  return askAgreement(config, [&](const Eula& eula) { return showEulaDialog(eula, clients); });
}

}  // namespace quor
