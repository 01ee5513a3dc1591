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
//   logged-read-null, logged-escape
//                  file log on in the working folder, twenty records that
//                  wait in the file's buffer (the clock stands still, so
//                  the 10 ms flush never comes), then read-null or escape
//   no-thread      with the address space used up, a QuorThread cannot
//                  start; its failure and the pool's workers on standard
//                  output, then the same once the space is back (32-bit)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "runtime/failures.h"
#include "runtime/log.h"
#include "runtime/log_configuration.h"
#include "runtime/no_server_log_instance.h"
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

std::int64_t standingClock() { return 1301489688791; }

void logRecordsThatWait() {
  logInstance().setClock(&standingClock);
  win32::configureLog(true, false);
  for (int i = 1; i <= 20; ++i) {
    log(u"record " + std::u16string(1, u'0' + i / 10) + std::u16string(1, u'0' + i % 10),
        kLevelInfo, u"installer");
  }
}

// Reserves every free range of the address space, largest pieces first.
std::vector<void*> useUpAddressSpace() {
  std::vector<void*> reserved;
  reserved.reserve(100000);
  for (std::uint64_t size = std::uint64_t{1} << 30; size >= 65536;) {
    void* piece = VirtualAlloc(nullptr, static_cast<SIZE_T>(size), MEM_RESERVE, PAGE_NOACCESS);
    if (piece != nullptr) {
      reserved.push_back(piece);
    } else {
      size /= 2;
    }
  }
  return reserved;
}

void startReporting(const std::shared_ptr<QuorThread>& thread) {
  try {
    thread->start();
    std::printf("started %d\n", thread->join(10000) ? 1 : 0);
  } catch (const InternalError& failure) {
    std::printf("%s\n", failure.what());
  }
  std::printf("workers=%d\n", liveWorkers(7));
}

int noThread() {
  // The failure and its texts come from the heap: room there first.
  std::vector<void*> warm;
  for (int i = 0; i < 2000; ++i) warm.push_back(std::malloc(512));
  for (void* block : warm) std::free(block);
  auto thread = QuorThread::create(7, [] {}, u"unborn");
  std::vector<void*> reserved = useUpAddressSpace();
  startReporting(thread);
  for (void* piece : reserved) VirtualFree(piece, 0, MEM_RELEASE);
  startReporting(thread);
  return 0;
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
  if (mode == L"no-thread") return noThread();
  if (mode.starts_with(L"logged-")) {
    logRecordsThatWait();
    mode = mode.substr(7);
  }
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
