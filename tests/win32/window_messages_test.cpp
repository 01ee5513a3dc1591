#include "win32/window_messages.h"

#include <windows.h>

#include "support/expect_raises.h"
#include "win32/handle_count.h"
#include "win32/helper_process.h"
#include "win32/os_error.h"

namespace quor::win32 {
namespace {

using quor::testing::HelperProcess;
using quor::testing::NamedEvent;

// Under Wine without an X display no window can be made unless Wine uses its
// display-less driver; the suite switches to it for its run (Windows has no
// such key and no such need).
class DisplaylessDriver {
 public:
  DisplaylessDriver() {
    bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    if (!wine || GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) != 0) return;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\Drivers", 0, nullptr, 0,
                        KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr, &key_, nullptr) != ERROR_SUCCESS) {
      key_ = nullptr;
      return;
    }
    DWORD size = sizeof previous_;
    hadValue_ = RegQueryValueExW(key_, L"Graphics", nullptr, nullptr,
                                 reinterpret_cast<BYTE*>(previous_), &size) == ERROR_SUCCESS;
    RegSetValueExW(key_, L"Graphics", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"null"),
                   5 * sizeof(wchar_t));
  }
  ~DisplaylessDriver() {
    if (key_ == nullptr) return;
    if (hadValue_) {
      RegSetValueExW(key_, L"Graphics", 0, REG_SZ, reinterpret_cast<const BYTE*>(previous_),
                     static_cast<DWORD>((wcslen(previous_) + 1) * sizeof(wchar_t)));
    } else {
      RegDeleteValueW(key_, L"Graphics");
    }
    RegCloseKey(key_);
  }

 private:
  HKEY key_ = nullptr;
  bool hadValue_ = false;
  wchar_t previous_[64] = {};
};

class WindowMessagesTest : public quor::testing::HandleCountTest {
 protected:
  static void SetUpTestSuite() {
    driver_ = new DisplaylessDriver;
    // The thread's message queue, its desktop and the first message to
    // another process leave handles the system keeps; they are made before
    // the first handle count.
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    FindWindowW(L"QuorTestWarmUp", nullptr);
    SendMessageTimeoutW(GetDesktopWindow(), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, nullptr);
  }
  static void TearDownTestSuite() {
    delete driver_;
    driver_ = nullptr;
  }
  static DisplaylessDriver* driver_;
};

DisplaylessDriver* WindowMessagesTest::driver_ = nullptr;

TEST_F(WindowMessagesTest, AnsweringWindowGetsTheData) {
  NamedEvent ready(u"QuorTestAnswer-ready");
  HelperProcess helper(u"window QuorTestAnswer answer");
  ASSERT_TRUE(ready.wait());
  std::int64_t window = findWindow(u"QuorTestAnswer", std::nullopt);
  EXPECT_EQ(findWindow(u"QuorTestAnswer", u"quor test window"), window);
  WindowOwner owner;
  windowProcessAndThread(window, owner);
  EXPECT_EQ(owner.processId, GetProcessId(helper.process()));
  EXPECT_NE(owner.threadId, 0u);

  bool timedOut = false;
  EXPECT_EQ(sendCopyData(window, 0, 7, Bytes{1, 2, 3}, SMTO_ABORTIFHUNG, 5000, &timedOut), 1010);
  EXPECT_FALSE(timedOut);
  PostMessageW(reinterpret_cast<HWND>(static_cast<std::intptr_t>(window)), WM_CLOSE, 0, 0);
  EXPECT_EQ(helper.exitCode(), 0u);
}

TEST_F(WindowMessagesTest, HungWindowTimesOutWithoutFailing) {
  NamedEvent ready(u"QuorTestHang-ready");
  HelperProcess helper(u"window QuorTestHang hang");
  ASSERT_TRUE(ready.wait());
  std::int64_t window = findWindow(u"QuorTestHang", std::nullopt);
  bool timedOut = false;
  EXPECT_EQ(sendCopyData(window, 0, 1, Bytes{9}, SMTO_ABORTIFHUNG, 300, &timedOut), 0);
  EXPECT_TRUE(timedOut);
  EXPECT_EQ(sendCopyData(window, 0, 1, Bytes{}, SMTO_NORMAL, 100, nullptr), 0);
}

TEST_F(WindowMessagesTest, NoWindow) {
  bool raised = false;
  try {
    findWindow(u"QuorTestNoSuchClass", std::nullopt);
  } catch (const OsError&) {
    raised = true;
  }
  EXPECT_TRUE(raised);
  WindowOwner owner{5, 5};
  windowProcessAndThread(0x7ff0, owner);
  EXPECT_EQ(owner.processId, 0u);
  bool timedOut = false;
  EXPECT_RAISES(sendCopyData(0x7ff0, 0, 1, Bytes{1}, SMTO_NORMAL, 100, &timedOut), SystemFailure,
                u"[1400] " + systemMessage(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_FALSE(timedOut);
}

}  // namespace
}  // namespace quor::win32
