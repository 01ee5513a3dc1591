// Starting win32_test_helper.exe (built beside the test executables) as a
// second process, and named events to hear from it.
#pragma once

#include <windows.h>

#include <string>

#include "win32/portable/file_path.h"
#include "win32/processes.h"

namespace quor::testing {

inline std::u16string helperPath() {
  return FilePath(*FilePath(win32::moduleFileName()).parent(), u"win32_test_helper.exe").text();
}

// Owns a running helper; ends it on destruction when it still runs.
class HelperProcess {
 public:
  explicit HelperProcess(const std::u16string& arguments) {
    win32::createProcess(helperPath(), u"win32_test_helper " + arguments, std::nullopt,
                         std::nullopt, false, &handles_);
  }
  ~HelperProcess() {
    if (WaitForSingleObject(process(), 0) == WAIT_TIMEOUT) TerminateProcess(process(), 9);
    WaitForSingleObject(process(), 5000);
    CloseHandle(process());
    CloseHandle(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handles_.thread)));
  }
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  HANDLE process() const {
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handles_.process));
  }
  std::int64_t handle() const { return handles_.process; }
  DWORD exitCode(DWORD waitMillis = 10000) const {
    WaitForSingleObject(process(), waitMillis);
    DWORD code = 0;
    GetExitCodeProcess(process(), &code);
    return code;
  }

 private:
  win32::CreatedProcess handles_;
};

class NamedEvent {
 public:
  explicit NamedEvent(const std::u16string& name)
      : event_(CreateEventW(nullptr, TRUE, FALSE, reinterpret_cast<const wchar_t*>(name.c_str()))) {}
  ~NamedEvent() { CloseHandle(event_); }
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;
  bool wait(DWORD millis = 10000) const { return WaitForSingleObject(event_, millis) == WAIT_OBJECT_0; }
  void set() const { SetEvent(event_); }

 private:
  HANDLE event_;
};

}  // namespace quor::testing
