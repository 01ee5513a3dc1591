#include "win32/window_messages.h"

#include <windows.h>

#include "support/expect_raises.h"
#include "win32/displayless_driver.h"
#include "win32/handle_count.h"
#include "win32/helper_process.h"
#include "win32/os_error.h"

namespace quor::win32 {
namespace {

using quor::testing::HelperProcess;
using quor::testing::NamedEvent;

class WindowMessagesTest : public quor::testing::HandleCountTest {
 protected:
  static void SetUpTestSuite() {
    quor::testing::useDisplaylessDriver();
    // The thread's message queue, its desktop and the first message to
    // another process leave handles the system keeps; they are made before
    // the first handle count.
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    FindWindowW(L"QuorTestWarmUp", nullptr);
    SendMessageTimeoutW(GetDesktopWindow(), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, nullptr);
  }
};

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
