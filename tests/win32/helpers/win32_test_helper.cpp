// A second process for the win32 tests, started by them from beside their
// own executable:
//   exit <code>                 ends with that code
//   sleep <ms>                  sleeps, then ends with 0
//   modulename                  ends with the length of its own module path
//   mutex <name>                owns the named mutex until the event
//                               <name>-release is set (it sets <name>-ready)
//   console                     started without a console: writes to its
//                               "(stdout)" stream twice; 0 when that made one
//                               console and kept it, 1000 + the code of an OsError
//   window <class> answer|hang  a top-level window of that class; it answers
//                               WM_COPYDATA with 1000 + dwData + cbData, or
//                               stops pumping messages (sets <class>-ready)
#include <windows.h>

#include <cstdlib>
#include <string>

#include "runtime/failures.h"
#include "win32/console_stream.h"
#include "win32/processes.h"

namespace {

void signal(const std::wstring& name) {
  HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str());
  if (event != nullptr) {
    SetEvent(event);
    CloseHandle(event);
  }
}

int holdMutex(const std::wstring& name) {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, name.c_str());
  if (mutex == nullptr) return 2;
  HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, (name + L"-release").c_str());
  signal(name + L"-ready");
  if (release != nullptr) {
    WaitForSingleObject(release, 30000);
    CloseHandle(release);
  }
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  return 0;
}

LRESULT CALLBACK answer(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPYDATA) {
    auto* data = reinterpret_cast<COPYDATASTRUCT*>(lParam);
    return 1000 + static_cast<LRESULT>(data->dwData) + static_cast<LRESULT>(data->cbData);
  }
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(window, message, wParam, lParam);
}

int showWindow(const std::wstring& className, bool hang) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = answer;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = className.c_str();
  if (!RegisterClassW(&windowClass)) return 2;
  HWND window = CreateWindowExW(0, className.c_str(), L"quor test window", WS_OVERLAPPED, 0, 0,
                                10, 10, nullptr, nullptr, windowClass.hInstance, nullptr);
  if (window == nullptr) return 3;
  signal(className + L"-ready");
  if (hang) {
    Sleep(30000);
    return 0;
  }
  SetTimer(window, 1, 30000, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER) break;
    DispatchMessageW(&message);
  }
  DestroyWindow(window);
  return 0;
}

int writeToConsole() {
  if (GetConsoleWindow() != nullptr) return 2;
  // Both are made at start-up, before anything is written.
  quor::win32::OutputStream& out = quor::win32::standardOutput();
  quor::win32::OutputStream& error = quor::win32::standardError();
  if (dynamic_cast<quor::win32::ConsoleStream*>(&out) == nullptr) return 3;
  out.write(u"first line\r\n");
  std::int64_t console = quor::win32::processConsoleHandle();
  if (console == 0) return 4;
  out.write(u"second line \u00e9\r\n");
  error.write(u"to stderr\r\n");
  return quor::win32::processConsoleHandle() == console ? 0 : 5;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"exit" && argc > 2) return _wtoi(argv[2]);
  if (mode == L"sleep" && argc > 2) {
    Sleep(_wtoi(argv[2]));
    return 0;
  }
  if (mode == L"modulename") return static_cast<int>(quor::win32::moduleFileName().size());
  if (mode == L"console") {
    try {
      return writeToConsole();
    } catch (const quor::OsError& failure) {
      return 1000 + static_cast<int>(failure.code());
    }
  }
  if (mode == L"mutex" && argc > 2) return holdMutex(argv[2]);
  if (mode == L"window" && argc > 3) return showWindow(argv[2], std::wstring(argv[3]) == L"hang");
  return 1;
}
