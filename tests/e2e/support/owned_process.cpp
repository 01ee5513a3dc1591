#include "e2e/support/owned_process.h"

#include <vector>

namespace quor::e2e {

OwnedProcess::OwnedProcess(const std::wstring& commandLine) {
  std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
  writable.push_back(0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  started_ = CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            nullptr, &startup, &process_) != 0;
}

OwnedProcess::~OwnedProcess() {
  if (!started_) return;
  if (running()) {
    TerminateProcess(process_.hProcess, 9);
    WaitForSingleObject(process_.hProcess, 10000);
  }
  CloseHandle(process_.hThread);
  CloseHandle(process_.hProcess);
}

bool OwnedProcess::running() const {
  return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
}

DWORD OwnedProcess::finish(DWORD waitMillis) const {
  if (WaitForSingleObject(process_.hProcess, waitMillis) != WAIT_OBJECT_0) return 0xFFFFFFFF;
  DWORD code = 0xFFFFFFFF;
  GetExitCodeProcess(process_.hProcess, &code);
  return code;
}

}  // namespace quor::e2e
