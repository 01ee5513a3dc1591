// One run of the installer for the fault matrix: started with -logfile in a
// fresh working folder of its own (where the log files land), watched for
// windows while it runs, and its exit code and log read back afterwards.
#pragma once

#include <windows.h>

#include <string>

#include "e2e/support/e2e_installation.h"

namespace quor::e2e {

struct SetupOutcome {
  DWORD exitCode = 0xFFFFFFFF;  // also when it had to be ended
  bool showedWindow = false;    // a visible top-level window of the installer
  std::string log;              // UTF-8, every log file of the run
};

class SetupRun {
 public:
  explicit SetupRun(const std::wstring& arguments, const std::wstring& program = setupPath());
  ~SetupRun();
  SetupRun(const SetupRun&) = delete;
  SetupRun& operator=(const SetupRun&) = delete;

  bool started() const { return process_.hProcess != nullptr; }
  HANDLE process() const { return process_.hProcess; }
  DWORD processId() const { return process_.dwProcessId; }
  // Waits for the end. A run that shows a window is given a few seconds more
  // and then ended: in a silent run a window would wait for ever.
  SetupOutcome finish(DWORD timeoutMillis = 60000);

 private:
  std::wstring folder_;
  PROCESS_INFORMATION process_{};
};

SetupOutcome runLogged(const std::wstring& arguments, const std::wstring& program = setupPath());

bool contains(const std::string& text, const std::string& part);
// The text between the first `before` and the next `after`, empty when absent.
std::string between(const std::string& text, const std::string& before, const std::string& after);

}  // namespace quor::e2e
