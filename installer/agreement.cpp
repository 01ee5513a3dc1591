#include "installer/agreement.h"

#include "runtime/log.h"
#include "runtime/text.h"

namespace quor {

namespace {

constexpr std::u16string_view kChoiceTag = u"installer";
constexpr std::u16string_view kDialogTag = u"uninst";

std::vector<PreacceptedEula> preacceptedEulas(const ArgumentMap& switches,
                                              const std::vector<PreacceptedEula>& storageFinds) {
  std::vector<PreacceptedEula> preaccepted;
  if (auto accepted = switches.find(u"eulaaccepted"); accepted != switches.end()) {
    auto inv = switches.find(u"inv");
    const bool applet = inv != switches.end() && inv->second == u"applet";
    preaccepted.push_back(
        {accepted->second, std::u16string(applet ? eula_method::Applet : eula_method::CommandLine)});
  }
  preaccepted.insert(preaccepted.end(), storageFinds.begin(), storageFinds.end());
  return preaccepted;
}

std::u16string listText(const std::vector<PreacceptedEula>& preaccepted) {
  std::vector<std::u16string> texts;
  texts.reserve(preaccepted.size());
  for (const PreacceptedEula& eula : preaccepted) texts.push_back(eula.text());
  return braceList(texts);
}

std::u16string agreementIdsText(const StringMap& agreements) {
  std::vector<std::u16string> ids;
  ids.reserve(agreements.size());
  for (const auto& [id, text] : agreements) ids.push_back(id);
  return braceList(ids);
}

std::optional<AcceptedAgreement> firstKnown(const std::vector<PreacceptedEula>& preaccepted,
                                            const StringMap& agreements) {
  for (const PreacceptedEula& eula : preaccepted) {
    if (auto known = agreements.find(eula.id); known != agreements.end()) {
      return AcceptedAgreement{eula.id, known->second, eula.method};
    }
  }
  return std::nullopt;
}

}  // namespace

std::u16string PreacceptedEula::text() const { return u"(" + id + u"," + method + u")"; }

AgreementChoice chooseAgreement(const ArgumentMap& switches, const InstallConfig& config,
                                const std::vector<PreacceptedEula>& storageFinds) {
  const std::vector<PreacceptedEula> preaccepted = preacceptedEulas(switches, storageFinds);
  AgreementChoice choice{firstKnown(preaccepted, config.agreements)};
  const Eula& defaultAgreement = config.defaultAgreement;
  if (!choice.accepted && hasSwitch(switches, u"accepteulaalways")) {
    choice.accepted = AcceptedAgreement{defaultAgreement.id, defaultAgreement.text,
                                        std::u16string(eula_method::Always)};
    log(u"No eula was accepted; but we are instructed to accept whatever eula we like to "
        u"display which is for this user " + defaultAgreement.id,
        kLevelInfo, kChoiceTag);
  }
  if (choice.accepted) {
    log(u"We DID have a preaccepted eula we could use. Preaccepted eulas are " +
            listText(preaccepted) + u" and we preaccepted eula " + choice.accepted->id,
        kLevelInfo, kChoiceTag);
    return choice;
  }
  // "Preaccpeted" is how the line has always been spelled; log readers match it.
  log(u"We did NOT have a preaccepted eula we could use. Preaccpeted eulas are " +
          listText(preaccepted) + u" and we will require user to select an eula in " +
          agreementIdsText(config.agreements),
      kLevelInfo, kChoiceTag);
  if (config.silent) {
    log(u"Installer is silent so we cannot show an eula; exists", kLevelInfo, kChoiceTag);
    choice.silentWithoutAgreement = true;
  }
  return choice;
}

std::optional<AcceptedAgreement> askAgreement(const InstallConfig& config,
                                              const AgreementDialog& showDialog) {
  const Eula& eula = config.defaultAgreement;
  log(u"Shows eula " + eula.id, kLevelInfo, kDialogTag);
  if (!showDialog(eula)) {
    log(u"Eula was rejected", kLevelInfo, kDialogTag);
    return std::nullopt;
  }
  log(u"Eula was accepted", kLevelInfo, kDialogTag);
  return AcceptedAgreement{eula.id, eula.text, std::u16string(eula_method::Window)};
}

}  // namespace quor
