#include "installer/agreement.h"

#include <gtest/gtest.h>

#include "runtime/log_levels.h"
#include "support/expect_raises.h"
#include "support/log_capture.h"

namespace quor {
namespace {

using testing::LoggedLine;

// A German run whose table also carries the English agreement.
InstallConfig germanConfig(bool silent) {
  InstallConfig config;
  config.silent = silent;
  config.agreements = {{u"1004130.en", u"{\\rtf1 EN}"}, {u"0810240.de", u"{\\rtf1 DE}"}};
  config.defaultAgreement.id = u"0810240.de";
  config.defaultAgreement.text = u"{\\rtf1 DE}";
  config.defaultAgreement.title = u"Quorvella Endbenutzer-Lizenzvertrag";
  return config;
}

const PreacceptedEula kFlashEnglish{u"1004130.en", u"installerflashcookie"};
const PreacceptedEula kSilverUnknown{u"9.xx", u"installersilvercookie"};

struct ChoiceCase {
  const char* name;
  ArgumentMap switches;
  std::vector<PreacceptedEula> storage;
  bool silent;
  std::optional<AcceptedAgreement> accepted;
  bool silentWithoutAgreement;
};

TEST(ChooseAgreementTest, FirstKnownIdThenAcceptAlwaysThenNone) {
  const AcceptedAgreement english{u"1004130.en", u"{\\rtf1 EN}", u"installercmdline"};
  const AcceptedAgreement germanAlways{u"0810240.de", u"{\\rtf1 DE}", u"installeralways"};
  const ChoiceCase cases[] = {
      {"command line, other language", {{u"eulaaccepted", u"1004130.en"}}, {}, false, english,
       false},
      {"applet", {{u"eulaaccepted", u"1004130.en"}, {u"inv", u"applet"}}, {}, false,
       AcceptedAgreement{u"1004130.en", u"{\\rtf1 EN}", u"installerapplet"}, false},
      {"inv other than applet", {{u"eulaaccepted", u"1004130.en"}, {u"inv", u"Applet"}}, {},
       false, english, false},
      {"command line beats storage", {{u"eulaaccepted", u"1004130.en"}}, {{u"0810240.de",
       u"installerflashcookie"}}, false, english, false},
      {"unknown ids skipped", {{u"eulaaccepted", u""}}, {kSilverUnknown, kFlashEnglish}, false,
       AcceptedAgreement{u"1004130.en", u"{\\rtf1 EN}", u"installerflashcookie"}, false},
      {"preaccepted beats always", {{u"accepteulaalways", u""}}, {kFlashEnglish}, true,
       AcceptedAgreement{u"1004130.en", u"{\\rtf1 EN}", u"installerflashcookie"}, false},
      {"unknown id, always", {{u"eulaaccepted", u"1004130.fr"}, {u"accepteulaalways", u""}}, {},
       true, germanAlways, false},
      {"unknown id, silent", {{u"eulaaccepted", u"1004130.fr"}}, {}, true, std::nullopt, true},
      {"nothing, interactive", {}, {}, false, std::nullopt, false},
      {"id case matters", {{u"eulaaccepted", u"1004130.EN"}}, {}, false, std::nullopt, false},
  };
  for (const ChoiceCase& c : cases) {
    const AgreementChoice choice = chooseAgreement(c.switches, germanConfig(c.silent), c.storage);
    EXPECT_EQ(choice.accepted, c.accepted) << c.name;
    EXPECT_EQ(choice.silentWithoutAgreement, c.silentWithoutAgreement) << c.name;
  }
}

TEST(ChooseAgreementTest, LogsTheListAndTheChoice) {
  testing::LogCapture capture;
  chooseAgreement({{u"eulaaccepted", u"1004130.en"}, {u"inv", u"applet"}}, germanConfig(false),
                  {kFlashEnglish});
  chooseAgreement({{u"accepteulaalways", u""}}, germanConfig(false), {});
  EXPECT_EQ(capture.lines(),
            (std::vector<LoggedLine>{
                {kLevelInfo, u"installer", u"",
                 u"We DID have a preaccepted eula we could use. Preaccepted eulas are "
                 u"{(1004130.en,installerapplet),(1004130.en,installerflashcookie)} and we "
                 u"preaccepted eula 1004130.en"},
                {kLevelInfo, u"installer", u"",
                 u"No eula was accepted; but we are instructed to accept whatever eula we like to "
                 u"display which is for this user 0810240.de"},
                {kLevelInfo, u"installer", u"",
                 u"We DID have a preaccepted eula we could use. Preaccepted eulas are {} and we "
                 u"preaccepted eula 0810240.de"}}));
}

TEST(ChooseAgreementTest, LogsWhatCouldNotBeUsedAndTheSilentEnd) {
  testing::LogCapture capture;
  chooseAgreement({{u"eulaaccepted", u"x"}}, germanConfig(true), {kSilverUnknown});
  const std::u16string notUsed =
      u"We did NOT have a preaccepted eula we could use. Preaccpeted eulas are "
      u"{(x,installercmdline),(9.xx,installersilvercookie)} and we will require user to select "
      u"an eula in {0810240.de,1004130.en}";
  EXPECT_EQ(capture.lines(),
            (std::vector<LoggedLine>{
                {kLevelInfo, u"installer", u"", notUsed},
                {kLevelInfo, u"installer", u"",
                 u"Installer is silent so we cannot show an eula; exists"}}));
}

TEST(AskAgreementTest, AcceptedRecordsTheWindowMethod) {
  const InstallConfig config = germanConfig(false);
  std::optional<Eula> shown;
  testing::LogCapture capture;
  const auto accepted = askAgreement(config, [&](const Eula& eula) {
    shown = eula;
    return true;
  });
  EXPECT_EQ(shown, config.defaultAgreement);
  EXPECT_EQ(accepted, (AcceptedAgreement{u"0810240.de", u"{\\rtf1 DE}", u"installerwindow"}));
  EXPECT_EQ(capture.lines(), (std::vector<LoggedLine>{
                                 {kLevelInfo, u"uninst", u"", u"Shows eula 0810240.de"},
                                 {kLevelInfo, u"uninst", u"", u"Eula was accepted"}}));
}

TEST(AskAgreementTest, DeclinedGivesNone) {
  testing::LogCapture capture;
  EXPECT_EQ(askAgreement(germanConfig(false), [](const Eula&) { return false; }), std::nullopt);
  EXPECT_EQ(capture.lines(), (std::vector<LoggedLine>{
                                 {kLevelInfo, u"uninst", u"", u"Shows eula 0810240.de"},
                                 {kLevelInfo, u"uninst", u"", u"Eula was rejected"}}));
}

TEST(AskAgreementTest, ADialogFailurePassesWithoutAnAnswerLine) {
  testing::LogCapture capture;
  EXPECT_RAISES(askAgreement(germanConfig(false),
                             [](const Eula&) -> bool { throw SystemFailure(5, u"Access denied."); }),
                SystemFailure, u"[5] Access denied.");
  EXPECT_EQ(capture.lines().size(), 1u);
}

}  // namespace
}  // namespace quor
