// Reinstalls over a running client, one after another: the client lets its
// running marker go while its process is still ending, and the removal must
// find its executable free (deleted) rather than in use (moved into the
// temporary folder as quo*.tmp, left there until the next reboot).
#include <windows.h>

#include <string>

#include "e2e/support/e2e_installation.h"
#include "tests/win32/displayless_driver.h"

namespace quor::e2e {
namespace {

int movedAsideCount() {
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) return -1;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((std::wstring(folder) + L"quo*.tmp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  int count = 0;
  do {
    ++count;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return count;
}

// The installer does not wait for the client it starts: wait for its window,
// so the next run finds it running.
bool clientWindowAppears() {
  for (int i = 0; i < 100; ++i) {
    if (clientRunning() && FindWindowW(L"QuorvellaClientMainWindow", nullptr) != nullptr) {
      return true;
    }
    Sleep(50);
  }
  return false;
}

TEST_F(Install, ReinstallOverARunningClientLeavesNothingInTheTemporaryFolder) {
  testing::useDisplaylessDriver();  // the client's window needs a driver
  ASSERT_EQ(runSetup(L"-silent -eulaaccepted:1004130.en"), 100u);
  const int before = movedAsideCount();
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(clientWindowAppears());
    ASSERT_EQ(runSetup(L"-silent -eulaaccepted:1004130.en"), 100u);
  }
  EXPECT_EQ(movedAsideCount(), before);
  EXPECT_TRUE(exists(installFolder() + L"\\QuorvellaClient.exe"));
}

}  // namespace
}  // namespace quor::e2e
