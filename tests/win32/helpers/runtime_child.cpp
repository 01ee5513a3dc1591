// A child for the runtime tests under Wine, started with its working folder
// set by the test:
//   console        configures the console log and logs to both streams
//   console-lost   the same and exit code 5, started by the test with
//                  standard handles that are not handles: every console
//                  write fails
//   read-null      fault handlers on, then reads address 8
//   write-20000    fault handlers on, then writes to address 0x20000 (or
//                  an unmapped page of its own, see faultWrite)
//   escape         fault handlers on, a RuntimeFailure escapes wmain
//   escape-thread  fault handlers on, a RuntimeFailure escapes a thread
//   two-faults     a second thread faults while the first writes its dump;
//                  that thread's exit code goes to "second-thread.txt"
//   window-throws  fault handlers off; a RuntimeFailure escapes the agreement
//                  dialogs' window procedure while it initializes a dialog
//   window-faults  fault handlers off; the same window procedure reads
//                  address 8
//   priorities     the OS priority each QuorThread priority runs at, as
//                  "priority=GetThreadPriority" lines on standard output
#include <windows.h>

#include <cstdio>
#include <string>
#include <thread>

#include "runtime/failures.h"
#include "runtime/log.h"
#include "runtime/log_configuration.h"
#include "runtime/threads.h"
#include "win32/dialog.h"
#include "win32/log_destinations.h"
#include "win32/runtime_support.h"

namespace {

using namespace quor;

HANDLE secondThread = nullptr;
HANDLE secondGo = nullptr;

void faultRead() { std::printf("%d\n", *reinterpret_cast<volatile int*>(8)); }
// A write at or above 0x10000. 32-bit Wine maps its low DOS area when it is
// first touched, so there an unmapped page of our own stands in for
// 0x20000; the address written goes to standard output first.
bool lowAreaMappedOnTouch() {
#if defined(_WIN64)
  return false;
#else
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
#endif
}

void faultWrite() {
  void* target = reinterpret_cast<void*>(0x20000);
  if (lowAreaMappedOnTouch()) target = VirtualAlloc(nullptr, 65536, MEM_RESERVE, PAGE_NOACCESS);
  std::printf("%p\n", target);
  std::fflush(stdout);
  *static_cast<volatile int*>(target) = 1;
}

DWORD WINAPI secondFault(void*) {
  WaitForSingleObject(secondGo, 10000);
  faultRead();
  return 0;
}

// Runs on the dumping thread before it writes: let the second thread fault
// and record how it ended.
void letSecondFault() {
  SetEvent(secondGo);
  DWORD code = 0;
  if (WaitForSingleObject(secondThread, 10000) == WAIT_OBJECT_0) GetExitCodeThread(secondThread, &code);
  std::string text = std::to_string(code);
  HANDLE file = CreateFileW(L"second-thread.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

[[noreturn]] void escape() { throw RuntimeFailure(u"escaped Gr\u00fc\u00dfe"); }

class ThrowingDialog final : public win32::DialogHandler {
 public:
  void initialize() override { throw RuntimeFailure(u"thrown in a window procedure"); }
};

class FaultingDialog final : public win32::DialogHandler {
 public:
  void initialize() override { faultRead(); }
};

int runDialog(std::shared_ptr<win32::DialogHandler> handler) {
  DialogTemplate dialog;
  dialog.style = WS_POPUP;
  dialog.cx = 100;
  dialog.cy = 50;
  win32::runModalDialog(dialog, std::move(handler));
  return 4;  // the dialog returned: the failure did not end the process
}

// Each priority on a thread of its own pool: a worker takes its pool's
// priority when it starts.
int priorities() {
  for (int priority : {1, 2, 4, 5, 6, 9, 10}) {
    int seen = -100;
    auto thread = QuorThread::create(
        priority, [&] { seen = GetThreadPriority(GetCurrentThread()); }, u"priority");
    thread->start();
    thread->join();
    std::printf("%d=%d\n", priority, seen);
  }
  return 0;
}

int console() {
  win32::configureLog(false, true);
  log(u"progress Gr\u00fc\u00dfe", kLevelInfo, u"installer");
  logDetail(u"broken\nsecond line", u"Step", kLevelError, u"installer");
  log(u"flagged", kLevelWarningFlagged, u"LogFileSnd");
  shutdownLog();
  log(u"after shutdown", kLevelError, u"installer");
  return 0;
}

// A run logging to standard handles that do not work must end as it would
// have with them: the console destination absorbs its write failures.
int consoleLost() {
  console();
  win32::configureLog(false, true);
  log(u"still logging", kLevelError, u"installer");
  shutdownLog();
  return 5;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring mode = argc > 1 ? argv[1] : L"";
  initThreads();
  win32::initRuntimeSupport();
  if (mode == L"console") return console();
  if (mode == L"console-lost") return consoleLost();
  if (mode == L"window-throws") return runDialog(std::make_shared<ThrowingDialog>());
  if (mode == L"window-faults") return runDialog(std::make_shared<FaultingDialog>());
  if (mode == L"priorities") return priorities();
  win32::installFaultHandlers();
  if (mode == L"read-null") faultRead();
  if (mode == L"write-20000") faultWrite();
  if (mode == L"escape") escape();
  if (mode == L"escape-thread") std::thread([] { escape(); }).join();
  if (mode == L"two-faults") {
    secondGo = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    secondThread = CreateThread(nullptr, 0, &secondFault, nullptr, 0, nullptr);
    win32::detail::setDumpStartedHook(&letSecondFault);
    faultRead();
  }
  return 3;
}
