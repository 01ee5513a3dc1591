// quorsetup.exe -uninstall, as a deployment tool or a user runs it: the
// marker, the question, the client stop and the whole removal.
#include <future>
#include <string>

#include "e2e/support/e2e_installation.h"
#include "tests/win32/ui_driver.h"

namespace quor::e2e {
namespace {

constexpr const wchar_t* kAgreement = L"-eulaaccepted:1004130.en";

void expectNothingLeft() {
  EXPECT_FALSE(exists(installFolder()));
  EXPECT_FALSE(exists(menuFolder()));
  EXPECT_FALSE(keyExists(kProductKey));
  EXPECT_FALSE(keyExists(kEntryKey));
  EXPECT_FALSE(clientRunning());
}

void expectInstalled() {
  EXPECT_TRUE(exists(installFolder() + L"\\QuorvellaClient.exe"));
  EXPECT_TRUE(exists(menuFolder() + L"\\" + kProduct + L".lnk"));
  EXPECT_TRUE(registryText(kEntryKey, L"DisplayName").has_value());
}

TEST_F(Install, SilentUninstallRemovesEverythingAndStopsTheClient) {
  ASSERT_EQ(runSetup(std::wstring(L"-silent ") + kAgreement), 100u);
  clientCommandLine();  // the client runs
  EXPECT_EQ(runSetup(L"-silent -uninstall"), 100u);
  expectNothingLeft();
}

TEST_F(Install, UninstallWithNothingInstalledEndsWith100) {
  EXPECT_EQ(runSetup(L"-silent -uninstall"), 100u);
  expectNothingLeft();
}

TEST_F(Install, UninstallWhileAnotherInstallerRunsEndsWith500) {
  ASSERT_EQ(runSetup(std::wstring(L"-silent ") + kAgreement), 100u);
  HANDLE marker = CreateMutexW(nullptr, TRUE, L"QuorvellaClientUninstall");
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(runSetup(L"-silent -uninstall"), 500u);
  CloseHandle(marker);
  expectInstalled();
}

// Asked first: No keeps the installation (201), Yes removes it; neither
// needs an agreement.
TEST_F(Install, InteractiveUninstallAsksFirst) {
  struct Case {
    const char16_t* button;
    DWORD exitCode;
  };
  for (const Case& c : {Case{u"No", 201}, Case{u"Yes", 100}}) {
    ASSERT_EQ(runSetup(std::wstring(L"-silent ") + kAgreement), 100u);
    auto setup = std::async(std::launch::async, [] { return runSetup(L"-uninstall"); });
    quor::testing::DriverResult driven = quor::testing::runDriver(
        u"--timeout 30000 \"Quorvella Streaming Services\" list press " + std::u16string(c.button));
    ASSERT_EQ(driven.exitCode, 0u) << driven.output;
    EXPECT_NE(driven.output.find("Remove Quorvella Streaming Services and all its files?"),
              std::string::npos)
        << driven.output;
    EXPECT_EQ(setup.get(), c.exitCode);
    if (c.exitCode == 100) {
      expectNothingLeft();
    } else {
      expectInstalled();
    }
  }
}

}  // namespace
}  // namespace quor::e2e
