// The end-user agreement dialog: the agreement's RTF in a read-only rich
// edit, a description above it and reject and accept buttons at the bottom
// right; resizable, never below its first size. Modal; nothing outlives it.
#pragma once

#include <string>
#include <vector>

#include "win32/portable/dialog_template.h"

namespace quor::win32 {

// What the agreement record gives the dialog: localized texts, the RTF and
// the button widths in dialog units.
struct AgreementDialogContent {
  std::u16string title;
  std::u16string description;
  std::u16string acceptLabel;
  std::u16string rejectLabel;
  std::u16string rtf;
  int acceptButtonWidth = 40;
  int rejectButtonWidth = 40;
  // The product's client executables: a copy-data request that passes a
  // handle has it closed only in a process running one of these.
  std::vector<std::u16string> clientImages;
};

// Control ids of the dialog.
inline constexpr int kAgreementDescriptionId = 10;
inline constexpr int kAgreementTextId = 13;
inline constexpr int kAgreementAcceptId = 14;
inline constexpr int kAgreementRejectId = 15;
// The product icon's resource id in the executable.
inline constexpr int kProductIconId = 10000;

DialogTemplate agreementDialogTemplate(const AgreementDialogContent& content);

// True only when the user pressed accept; reject, Escape and the close box
// give false. Loads the rich edit library first (an OsError named
// "Riched20.dll" when it cannot); SystemFailure when the dialog cannot be
// shown.
bool showAgreementDialog(const AgreementDialogContent& content);

namespace detail {
// Test seams: as on a system whose Comctl32.dll lacks LoadIconMetric, or
// back to asking the system; and whether the function has been looked up.
void simulateMissingLoadIconMetric(bool missing);
bool loadIconMetricLookedUp();
}  // namespace detail

}  // namespace quor::win32
