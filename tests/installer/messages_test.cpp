#include "installer/messages.h"

#include <gtest/gtest.h>

#include "installer/install_config.h"
#include "runtime/log_levels.h"
#include "support/expect_raises.h"
#include "support/log_capture.h"

namespace quor {
namespace {

using testing::LoggedLine;

InstallConfig configWith(bool silent) {
  InstallConfig config;
  config.silent = silent;
  config.group = u"INT";
  config.messages = {{u"Reinstall", u"Quorvella Streaming Services%1 is already installed. Reinstall?"},
                     {u"InstallDialogCaption", u"Quorvella Streaming Services%1"},
                     {u"EulaTitle", u"Quorvella End User License Agreement%1"},
                     {u"EulaDescp", u"Please review and accept the End User License Agreement."},
                     {u"EulaAcceptButton", u"&Accept"},
                     {u"EulaRejectButton", u"&Decline"}};
  return config;
}

TEST(LocalizedMessageTest, TextForms) {
  EXPECT_EQ(LocalizedMessage(u"EulaDescp").text(), u"EulaDescp");
  EXPECT_EQ(LocalizedMessage(u"ErrorWritingFile", {u"C:\\a", u"[5] x"}).text(),
            u"ErrorWritingFile {C:\\a,[5] x}");
  const LocalizedMessage fixed = LocalizedMessage::fixedText(u"Previous version is uninstalled.");
  EXPECT_TRUE(fixed.isFixedText());
  EXPECT_EQ(fixed.text(), u"Previous version is uninstalled.");
}

TEST(LocalizedMessageTest, RendersWithArgumentsOrShowsTheMissingKey) {
  const MessageTable messages = {{u"ErrorWritingFile", u"Could not write file %1: %2"}};
  testing::LogCapture capture;
  EXPECT_EQ(render(LocalizedMessage(u"ErrorWritingFile", {u"a", u"b"}), messages),
            u"Could not write file a: b");
  EXPECT_EQ(render(LocalizedMessage(u"Missing", {u"a", u"b"}), messages), u"Missing {a,b}");
  // A fixed text is never looked up, so it logs nothing.
  EXPECT_EQ(render(LocalizedMessage::fixedText(u"Missing"), messages), u"Missing");
  EXPECT_EQ(capture.lines(), (std::vector<LoggedLine>{
                                 {kLevelError, u"", u"", u"Missing translation for Missing"}}));
}

TEST(LocalizedMessageTest, MakeEulaRendersTheDialogTexts) {
  EXPECT_EQ(makeEula(configWith(false), u"1004130.en", u"{\\rtf1 x}"),
            (Eula{u"1004130.en", u"{\\rtf1 x}", u"Quorvella End User License AgreementINT",
                  u"Please review and accept the End User License Agreement.", u"&Accept",
                  u"&Decline", 40, 40}));
}

TEST(ShowMessageTest, SilentAnswersThePresetWithoutABox) {
  setMessageBoxFunction([](const std::u16string&, const std::u16string&, int) -> int {
    ADD_FAILURE() << "a silent run showed a box";
    return 0;
  });
  testing::LogCapture capture;
  EXPECT_EQ(showMessage(configWith(true), LocalizedMessage(u"Reinstall", {u"INT"}), kMbYesNoCancel,
                        kIdYes),
            kIdYes);
  EXPECT_EQ(capture.lines(),
            (std::vector<LoggedLine>{
                {kLevelInfo, u"", u"",
                 u"Shows messages box Reinstall {INT} localized Quorvella Streaming ServicesINT is "
                 u"already installed. Reinstall?"},
                {kLevelInfo, u"", u"",
                 u"Does not show messagebox anyway as we are silent - consider user to have "
                 u"selected 6"}}));
  setMessageBoxFunction(nullptr);
}

struct BoxCall {
  std::u16string text;
  std::u16string caption;
  int type;
};
BoxCall lastCall;
int answerToGive = 0;

// The real box is the dialogs' (tested under Wine there); this seam only
// shows what showMessage hands it and how it names the answer.
TEST(ShowMessageTest, ShowsTheBoxWithTheLocalizedCaptionAndNamesTheAnswer) {
  setMessageBoxFunction([](const std::u16string& text, const std::u16string& caption, int type) {
    lastCall = {text, caption, type};
    return answerToGive;
  });
  const struct {
    int answer;
    const char16_t* name;
  } answers[] = {{1, u"Ok"}, {2, u"Cancel"}, {3, u"3"}, {4, u"Retry"}, {5, u"5"},
                 {6, u"Yes"}, {7, u"No"}, {0, u"0"}};
  for (const auto& a : answers) {
    answerToGive = a.answer;
    testing::LogCapture capture;
    EXPECT_EQ(showMessage(configWith(false), LocalizedMessage(u"Reinstall", {u"INT"}),
                          kMbAbortRetryIgnore, kIdAbort),
              a.answer);
    EXPECT_EQ(capture.lines().back().message,
              u"Return values from message box was " + std::u16string(a.name));
  }
  EXPECT_EQ(lastCall.text, u"Quorvella Streaming ServicesINT is already installed. Reinstall?");
  EXPECT_EQ(lastCall.caption, u"Quorvella Streaming ServicesINT");
  EXPECT_EQ(lastCall.type, kMbAbortRetryIgnore);
  setMessageBoxFunction(nullptr);
}

TEST(ShowMessageTest, WithoutAnInstalledBoxFailsLoudly) {
  setMessageBoxFunction(nullptr);
  EXPECT_RAISES(showMessage(configWith(false), LocalizedMessage(u"Reinstall"), kMbOk, 0),
                AssertionFailure, u"No message box installed for Reinstall");
}

}  // namespace
}  // namespace quor
