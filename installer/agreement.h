// Which end-user agreement a run installs under: the preaccepted ids from the
// command line and the browser storage, the accept-always switch, or the
// dialog. Decisions only; the storage lookup and the dialog are passed in.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/command_line.h"
#include "installer/install_config.h"

namespace quor {

// The values of the installation record's "EulaMethod".
namespace eula_method {
inline constexpr std::u16string_view CommandLine = u"installercmdline";
inline constexpr std::u16string_view Applet = u"installerapplet";
// The tag the download server wrote into the signed program's signature.
inline constexpr std::u16string_view Download = u"installerdownload";
inline constexpr std::u16string_view FlashCookie = u"installerflashcookie";
inline constexpr std::u16string_view SilverlightCookie = u"installersilvercookie";
inline constexpr std::u16string_view Always = u"installeralways";
inline constexpr std::u16string_view Window = u"installerwindow";
}  // namespace eula_method

// An agreement id that the user accepted elsewhere, and how.
struct PreacceptedEula {
  std::u16string id;
  std::u16string method;

  // "(" + id + "," + method + ")"
  std::u16string text() const;
  friend bool operator==(const PreacceptedEula&, const PreacceptedEula&) = default;
};

// What the installation records: "eula.rtf" holds text; the record's
// "EulaId" and "EulaMethod" hold id and method.
struct AcceptedAgreement {
  std::u16string id;
  std::u16string text;  // RTF
  std::u16string method;

  friend bool operator==(const AcceptedAgreement&, const AcceptedAgreement&) = default;
};

struct AgreementChoice {
  // None: the dialog must ask, unless the run is silent.
  std::optional<AcceptedAgreement> accepted;
  // A silent run that cannot show the dialog: the run ends with 200 before
  // anything is changed.
  bool silentWithoutAgreement = false;
};

// The eulaaccepted switch (method by the inv switch) first, then the other
// finds in order (the download tag's, then the browser storage's); the first id the table knows wins, in any
// language. Then accepteulaalways takes the default agreement. Logs the
// choice under "installer".
AgreementChoice chooseAgreement(const ArgumentMap& switches, const InstallConfig& config,
                                const std::vector<PreacceptedEula>& storageFinds);

// Shows the modal dialog for an agreement; true only when it was accepted.
using AgreementDialog = std::function<bool(const Eula&)>;

// The dialog for the default agreement, with its log lines under "uninst";
// none when the user declined (the run ends with 200).
std::optional<AcceptedAgreement> askAgreement(const InstallConfig& config,
                                              const AgreementDialog& showDialog);

}  // namespace quor
