// Localized messages: a key of the setup table with its arguments (or a
// fixed English text), rendered in the chosen language; the agreement record
// the dialog shows; and showMessage, the one message box for such texts,
// which answers with the preset in a silent run.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quor {

struct InstallConfig;

// One language's key -> text table.
using MessageTable = std::map<std::u16string, std::u16string, std::less<>>;

// The keys exactly as the setup table spells them; every language holds all.
namespace message_key {
inline constexpr std::u16string_view AlreadyInstalling = u"AlreadyInstalling";
inline constexpr std::u16string_view CouldNotExecute_program_errormsg =
    u"CouldNotExecute_program_errormsg";
inline constexpr std::u16string_view ErrorCreatingDirectory = u"ErrorCreatingDirectory";
inline constexpr std::u16string_view ErrorDuringInstallation = u"ErrorDuringInstallation";
inline constexpr std::u16string_view ErrorLocatingAppDataDirectoy = u"ErrorLocatingAppDataDirectoy";
inline constexpr std::u16string_view ErrorLocatingProgramsDirectory =
    u"ErrorLocatingProgramsDirectory";
inline constexpr std::u16string_view ErrorWritingFile = u"ErrorWritingFile";
inline constexpr std::u16string_view ErrorWritingRegistry = u"ErrorWritingRegistry";
inline constexpr std::u16string_view EulaAcceptButton = u"EulaAcceptButton";
inline constexpr std::u16string_view EulaDescp = u"EulaDescp";
inline constexpr std::u16string_view EulaRejectButton = u"EulaRejectButton";
inline constexpr std::u16string_view EulaTitle = u"EulaTitle";
inline constexpr std::u16string_view InstallDialogCaption = u"InstallDialogCaption";
inline constexpr std::u16string_view InstallStandard = u"InstallStandard";
inline constexpr std::u16string_view ProductName = u"ProductName";
inline constexpr std::u16string_view Reinstall = u"Reinstall";
inline constexpr std::u16string_view StartMenuLicense = u"StartMenuLicense";
inline constexpr std::u16string_view StartMenuUninstall = u"StartMenuUninstall";
inline constexpr std::u16string_view Uninstall = u"Uninstall";

inline constexpr std::u16string_view kAll[] = {
    AlreadyInstalling, CouldNotExecute_program_errormsg, ErrorCreatingDirectory,
    ErrorDuringInstallation, ErrorLocatingAppDataDirectoy, ErrorLocatingProgramsDirectory,
    ErrorWritingFile, ErrorWritingRegistry, EulaAcceptButton, EulaDescp, EulaRejectButton,
    EulaTitle, InstallDialogCaption, InstallStandard, ProductName, Reinstall,
    StartMenuLicense, StartMenuUninstall, Uninstall,
};
}  // namespace message_key

// A key with its arguments (%1 is the first), or a fixed text that is shown
// as it stands and never looked up.
class LocalizedMessage {
 public:
  explicit LocalizedMessage(std::u16string_view key, std::vector<std::u16string> arguments = {})
      : keyOrText_(key), arguments_(std::move(arguments)) {}
  static LocalizedMessage fixedText(std::u16string text) {
    LocalizedMessage message(text);
    message.fixed_ = true;
    return message;
  }

  bool isFixedText() const { return fixed_; }
  // The key, or the fixed text.
  const std::u16string& key() const { return keyOrText_; }
  const std::vector<std::u16string>& arguments() const { return arguments_; }
  // For log lines: the key, or key + " " + braceList(arguments) when there
  // are arguments; a fixed text is itself.
  std::u16string text() const;

 private:
  std::u16string keyOrText_;
  std::vector<std::u16string> arguments_;
  bool fixed_ = false;
};

// The message in the table's language. A missing key is no failure: it is
// logged at ERROR ("Missing translation for " + key) and the text form shown.
std::u16string render(const LocalizedMessage& message, const MessageTable& messages);

// The agreement the dialog offers, with its texts in the chosen language.
struct Eula {
  // The dialog's two buttons, in dialog units.
  static constexpr int kButtonWidth = 40;

  std::u16string id;
  std::u16string text;  // RTF
  std::u16string title;
  std::u16string description;
  std::u16string acceptLabel;
  std::u16string rejectLabel;
  int acceptButtonWidth = kButtonWidth;
  int rejectButtonWidth = kButtonWidth;

  friend bool operator==(const Eula&, const Eula&) = default;
};

// Texts rendered from the configuration's messages and group; id and text
// as given.
Eula makeEula(const InstallConfig& config, std::u16string id, std::u16string text);

// Message box types and answers (the Win32 MB_ and ID values).
inline constexpr int kMbOk = 0x0;               // MB_OK
inline constexpr int kMbAbortRetryIgnore = 0x2;  // MB_ABORTRETRYIGNORE
inline constexpr int kMbYesNoCancel = 0x3;       // MB_YESNOCANCEL
inline constexpr int kMbYesNo = 0x4;             // MB_YESNO
inline constexpr int kMbIconQuestion = 0x20;     // MB_ICONQUESTION
inline constexpr int kMbIconError = 0x10;        // MB_ICONERROR
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdAbort = 3;
inline constexpr int kIdRetry = 4;
inline constexpr int kIdIgnore = 5;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

// "Ok", "Cancel", "Retry", "Yes", "No"; any other answer in decimal.
std::u16string buttonName(int answer);

// The modal box without owner: returns the button pressed. Installed by the
// Windows side at start-up; it raises SystemFailure when the box cannot be
// shown.
using MessageBoxFunction = int (*)(const std::u16string& text, const std::u16string& caption,
                                   int type);
void setMessageBoxFunction(MessageBoxFunction box);

// Logs what it shows; silent configurations answer preset without a box.
// AssertionFailure when a box is needed and none was installed.
int showMessage(const InstallConfig& config, const LocalizedMessage& message, int type,
                int preset);

}  // namespace quor
