// The agreement choice and dialog as a Windows run makes them: a Flash record
// of the Wine user found through the default lookup or passed over by the
// table's own, and the real agreement dialog answered by pressing its buttons
// (needs a display: the test runs give one).
#include "installer/windows/windows_agreement.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "formats/xml_reader.h"
#include "installer/browser_storage.h"
#include "runtime/text.h"
#include "runtime/wall_clock.h"
#include "win32/agreement_dialog.h"
#include "win32/shell_folders.h"
#include "win32/wide.h"

namespace quor {
namespace {

namespace fs = std::filesystem;

fs::path pathOf(const std::u16string& text) {
  return fs::path(std::wstring(text.begin(), text.end()));
}

InstallConfig germanConfig(bool silent) {
  InstallConfig config;
  config.silent = silent;
  config.agreements = {{u"1004130.en", u"{\\rtf1 EN}"}, {u"0810240.de", u"{\\rtf1 DE}"}};
  config.defaultAgreement = Eula{u"0810240.de", u"{\\rtf1\\ansi Vertragstext}",
                                 u"Quorvella Endbenutzer-Lizenzvertrag (Test)",
                                 u"Bitte lesen Sie den Vertrag.", u"&Annehmen", u"&Ablehnen"};
  return config;
}

class StoredFlashRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::optional<std::u16string> appData = win32::folderPath(0x1A, 0, 0);  // CSIDL_APPDATA
    ASSERT_TRUE(appData);
    root_ = pathOf(FilePath(*appData).text() + u"\\Macromedia\\Flash Player\\#SharedObjects");
    const fs::path page = root_ / L"RND1" / pathOf(FilePath(defaultFlashDomainAndPath()).text());
    fs::create_directories(page);
    const std::u16string name = u"quoreula_" + decimal(currentMillis() - 60'000) + u"_1004130.en.sol";
    std::ofstream(page / pathOf(name), std::ios::binary).put('\0');
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  fs::path root_;
};

TEST_F(StoredFlashRecordTest, DefaultLookupAcceptsTheRecordedAgreement) {
  const AgreementChoice choice = chooseAgreement({}, germanConfig(true), UserContext{});
  EXPECT_EQ(choice.accepted,
            (AcceptedAgreement{u"1004130.en", u"{\\rtf1 EN}", u"installerflashcookie"}));
}

TEST_F(StoredFlashRecordTest, TheTablesOwnLookupReplacesTheDefault) {
  InstallConfig config = germanConfig(true);
  config.storageLookupConfiguration =
      parseXmlString(u"<l><check kind='fsc' directory='elsewhere.example/p.swf'/></l>");
  const AgreementChoice choice = chooseAgreement({}, config, UserContext{});
  EXPECT_EQ(choice.accepted, std::nullopt);
  EXPECT_TRUE(choice.silentWithoutAgreement);
}

// Presses a button of the dialog for the default agreement once it shows.
std::optional<AcceptedAgreement> answerDialog(const InstallConfig& config, int buttonId,
                                              std::u16string* description) {
  auto answer = std::async(std::launch::async, [&config] { return askAgreement(config); });
  HWND dialog = nullptr;
  for (int i = 0; i < 200 && dialog == nullptr; ++i) {
    HWND found = FindWindowW(nullptr, win32::wide(config.defaultAgreement.title));
    if (found != nullptr && IsWindowVisible(found)) dialog = found;
    else Sleep(50);
  }
  EXPECT_NE(dialog, nullptr) << "no agreement dialog";
  if (dialog != nullptr) {
    wchar_t text[256] = {};
    GetDlgItemTextW(dialog, win32::kAgreementDescriptionId, text, 256);
    *description = win32::fromWide(text, wcslen(text));
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(buttonId, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, buttonId)));
  }
  if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "the dialog did not end";
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  }
  return answer.get();
}

TEST(AskAgreementDialogTest, AcceptingRecordsTheWindowMethod) {
  const InstallConfig config = germanConfig(false);
  std::u16string description;
  EXPECT_EQ(answerDialog(config, win32::kAgreementAcceptId, &description),
            (AcceptedAgreement{u"0810240.de", u"{\\rtf1\\ansi Vertragstext}", u"installerwindow"}));
  EXPECT_EQ(description, config.defaultAgreement.description);
}

TEST(AskAgreementDialogTest, DecliningGivesNone) {
  std::u16string description;
  EXPECT_EQ(answerDialog(germanConfig(false), win32::kAgreementRejectId, &description),
            std::nullopt);
}

}  // namespace
}  // namespace quor
