// A process a test starts and owns: ended (if it still runs) when the owner
// goes, so that no later test meets its windows, markers or files.
#pragma once

#include <windows.h>

#include <string>

namespace quor::e2e {

class OwnedProcess {
 public:
  // CreateProcessW of the whole command line.
  explicit OwnedProcess(const std::wstring& commandLine);
  ~OwnedProcess();
  OwnedProcess(const OwnedProcess&) = delete;
  OwnedProcess& operator=(const OwnedProcess&) = delete;

  bool started() const { return started_; }
  DWORD id() const { return process_.dwProcessId; }
  bool running() const;
  // The exit code, 0xFFFFFFFF while it still runs after the wait.
  DWORD finish(DWORD waitMillis = 60000) const;

 private:
  PROCESS_INFORMATION process_{};
  bool started_ = false;
};

}  // namespace quor::e2e
