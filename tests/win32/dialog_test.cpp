// The window-data record and the dispatcher under Wine's dialog manager.
#include "win32/dialog.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/log_levels.h"
#include "runtime/text.h"
#include "support/log_capture.h"
#include "tests/win32/handle_count.h"
#include "tests/win32/helper_process.h"
#include "win32/portable/file_path.h"
#include "win32/processes.h"
#include "win32/wide.h"

namespace quor::win32 {
namespace {

using quor::testing::LogCapture;
using quor::testing::LoggedLine;

DialogTemplate plainDialog(const std::u16string& title) {
  DialogTemplate dialog;
  dialog.title = title;
  dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT;
  dialog.cx = 100;
  dialog.cy = 50;
  dialog.items = {{0, 0, WS_CHILD | WS_VISIBLE, 5, 5, 40, 14, 14, kButtonClass, u"OK"}};
  return dialog;
}

// Sends itself messages during initialization and records what it saw.
class ProbingHandler final : public DialogHandler {
 public:
  void initialize() override {
    usesDuringInit = WindowData::of(window())->uses();
    // A handle of this process, passed as another process would pass one of its own.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    passedHandle = event;
    unsigned char record[24 + 6] = {};
    const auto handle = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(event));
    const std::uint32_t process = GetCurrentProcessId();
    std::memcpy(record, &handle, 4);
    std::memcpy(record + 8, &process, 4);
    std::memcpy(record + 24, "hello", 6);
    COPYDATASTRUCT data{3, sizeof record, record};
    copyDataResult = SendMessageW(window(), WM_COPYDATA, reinterpret_cast<WPARAM>(window()),
                                  reinterpret_cast<LPARAM>(&data));
    appMessageResult = SendMessageW(window(), 0x8001, 0, 0);
    EndDialog(window(), 7);
  }
  void command(int controlId) override { lastCommand = controlId; }

  std::int32_t usesDuringInit = 0;
  HANDLE passedHandle = nullptr;
  LRESULT copyDataResult = -1;
  LRESULT appMessageResult = -1;
  int lastCommand = 0;
};

TEST(DialogTest, WindowDataCountsItsHoldersAndFreesTheHandler) {
  auto handler = std::make_shared<ProbingHandler>();
  EXPECT_EQ(runModalDialog(plainDialog(u"Probe"), handler), 7);
  // The opener, the window and the WM_INITDIALOG being handled.
  EXPECT_EQ(handler->usesDuringInit, 3);
  // Every holder let go: the record dropped its reference.
  EXPECT_EQ(handler.use_count(), 1);
  EXPECT_EQ(handler->copyDataResult, 0);
  EXPECT_EQ(handler->appMessageResult, 0);
  // Kind 3 naming this process closes none of its handles.
  EXPECT_TRUE(quor::testing::handleOpenIn(GetCurrentProcess(), handler->passedHandle));
  CloseHandle(handler->passedHandle);
}

// Handle-passing requests sent as other programs of the desktop could send
// them, each naming a process and a handle value there, from a sending
// window of their choice.
struct HandleRequest {
  HWND sender;  // nullptr: the dialog's own window
  DWORD processId;
  HANDLE handle;
};

class RequestingHandler final : public DialogHandler {
 public:
  RequestingHandler(std::vector<HandleRequest> requests, std::vector<std::u16string> clients)
      : requests_(std::move(requests)), clients_(std::move(clients)) {}
  std::vector<std::u16string> handleRequestImages() const override { return clients_; }
  void initialize() override {
    for (const HandleRequest& request : requests_) {
      unsigned char record[24] = {};
      const auto handle = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(request.handle));
      std::memcpy(record, &handle, 4);
      std::memcpy(record + 8, &request.processId, 4);
      COPYDATASTRUCT data{5, sizeof record, record};
      HWND sender = request.sender != nullptr ? request.sender : window();
      SendMessageW(window(), WM_COPYDATA, reinterpret_cast<WPARAM>(sender),
                   reinterpret_cast<LPARAM>(&data));
    }
    EndDialog(window(), 1);
  }

 private:
  std::vector<HandleRequest> requests_;
  std::vector<std::u16string> clients_;
};

std::u16string upperCase(std::u16string text) {
  for (char16_t& c : text) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return text;
}

// The sending window proves nothing: only a process that is not this one
// and runs the client gives up the handle it names. The helper plays the
// client when its image is the one the handler names (spelled otherwise).
TEST(DialogTest, HandleIsTakenOnlyOutOfAnotherProcessRunningTheClient) {
  // Started and settled: a process still starting opens handles of its own,
  // which may take the number of one just closed.
  testing::NamedEvent ready(u"quor-test-dialog-client-ready");
  testing::NamedEvent release(u"quor-test-dialog-client-release");
  testing::HelperProcess other(u"mutex quor-test-dialog-client");
  ASSERT_TRUE(ready.wait());
  const DWORD otherId = GetProcessId(other.process());
  const DWORD self = GetCurrentProcessId();
  const std::u16string helper = testing::helperPath();
  HWND otherWindow = GetDesktopWindow();  // a window of another process under Wine and Windows
  struct Case {
    const char* name;
    HWND sender;
    bool namesSelf;
    std::vector<std::u16string> clients;
    bool closed;
    std::u16string logged;
  };
  const std::u16string prefix = u"Ignores a copy-data request of kind 5 naming process ";
  const Case cases[] = {
      {"this process, from its own window", nullptr, true, {helper}, false,
       prefix + decimal(self) + u": that is this process"},
      {"this process, from another's window", otherWindow, true, {moduleFileName()}, false,
       prefix + decimal(self) + u": that is this process"},
      {"a program that is not the client", nullptr, false, {u"C:\\x\\QuorvellaClient.exe"},
       false,
       prefix + decimal(otherId) + u": it runs " + processImagePath(other.handle()) +
           u", which is not the product's client"},
      {"the client", otherWindow, false, {u"C:\\x\\a.exe", upperCase(helper)}, true, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE inOther = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), event, other.process(), &inOther, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    const HandleRequest request =
        c.namesSelf ? HandleRequest{c.sender, self, event} : HandleRequest{c.sender, otherId, inOther};
    LogCapture capture;
    runModalDialog(plainDialog(u"Requests"),
                   std::make_shared<RequestingHandler>(std::vector<HandleRequest>{request}, c.clients));
    EXPECT_TRUE(quor::testing::handleOpenIn(GetCurrentProcess(), event));
    EXPECT_EQ(quor::testing::handleOpenIn(other.process(), inOther), !c.closed);
    const std::vector<LoggedLine> lines = capture.lines();
    if (c.logged.empty()) {
      EXPECT_TRUE(lines.empty());
    } else {
      EXPECT_EQ(lines, (std::vector<LoggedLine>{{kLevelWarning, u"", u"", c.logged}}));
    }
    CloseHandle(event);
  }
  release.set();
}

TEST(DialogTest, CopyDataRecordsByKind) {
  struct Case {
    std::uint64_t kind;
    std::string bytes;
    bool decoded;
    std::u16string text;
    std::uint32_t handle, processId;
  };
  std::string withHandle(24, '\0');
  withHandle[0] = 0x34;
  withHandle[1] = 0x12;
  withHandle[8] = 0x78;
  withHandle[9] = 0x56;
  const Case cases[] = {
      {0, "http://a/\0rest", true, u"-url:http://a/", 0, 0},
      {0, "", true, u"-url:", 0, 0},
      {4, "caf\xc3\xa9", true, u"caf\u00e9", 0, 0},
      {3, withHandle + "text\0more", true, u"text", 0x1234, 0x5678},
      {5, withHandle, true, u"", 0x1234, 0x5678},
      {3, withHandle.substr(0, 23), false, u"", 0, 0},
      {1, "x", false, u"", 0, 0},
      {6, "x", false, u"", 0, 0},
  };
  for (const Case& c : cases) {
    auto record = decodeCopyData(c.kind, c.bytes.data(), c.bytes.size());
    ASSERT_EQ(record.has_value(), c.decoded) << c.kind;
    if (!record) continue;
    EXPECT_EQ(record->text, c.text) << c.kind;
    EXPECT_EQ(record->handle, c.handle);
    EXPECT_EQ(record->processId, c.processId);
  }
  // Texts stop at 10000 bytes; a null pointer reads as no data.
  std::string longText(12000, 'a');
  EXPECT_EQ(decodeCopyData(4, longText.data(), longText.size())->text.size(), kCopyDataTextLimit);
  EXPECT_EQ(decodeCopyData(0, nullptr, 50)->text, u"-url:");
}

TEST(DialogTest, UnknownMessagesAreLeftToTheSystem) {
  // Without a record and outside WM_INITDIALOG nothing is handled.
  HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(dialogProcedure(window, WM_COMMAND, 14, 0), FALSE);
  EXPECT_EQ(dialogProcedure(window, WM_PAINT, 0, 0), FALSE);
  DestroyWindow(window);
}

TEST(DialogTest, AFailureInsideTheDialogEndsTheProcessWith127) {
  const std::u16string helper =
      FilePath(*FilePath(moduleFileName()).parent(), u"dialog_helper.exe").text();
  CreatedProcess handles;
  createProcess(helper, u"dialog_helper failing", std::nullopt, std::nullopt, false, &handles);
  ASSERT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(handles.process), 20000), WAIT_OBJECT_0);
  EXPECT_EQ(exitCodeProcess(handles.process), 127u);
  closeHandle(handles.thread);
  closeHandle(handles.process);
}

}  // namespace
}  // namespace quor::win32
