#include "win32/window_procedure_failure.h"

#include <windows.h>

#include <atomic>
#include <cstdio>

#include "runtime/failures.h"
#include "runtime/log.h"
#include "win32/log_destinations.h"

namespace quor::win32 {

namespace {

constexpr UINT kEmergencyExitCode = 127;

std::atomic<WindowProcedureFailureHandler> installed{nullptr};

void logEscapedFailure(std::exception_ptr failure) noexcept {
  try {
    std::rethrow_exception(failure);
  } catch (const Failure& escaped) {
    logThrowable(escaped, u"Failure in a window procedure", kLevelError);
  } catch (...) {
    log(u"Unknown failure in a window procedure", kLevelError, u"throwable");
  }
}

}  // namespace

void setWindowProcedureFailureHandler(WindowProcedureFailureHandler handler) {
  installed.store(handler);
}

// Logged first: the handler (the emergency dump) does not return.
void handleWindowProcedureFailure(std::exception_ptr failure) noexcept {
  try {
    logEscapedFailure(failure);
  } catch (...) {  // a log destination that fails must not keep the process alive
  }
  if (WindowProcedureFailureHandler handler = installed.load()) handler(failure);
  writeOutLogFileBuffer();
  std::fflush(nullptr);
  // No unwinding and no static destructors: the state that failed is not trusted.
  TerminateProcess(GetCurrentProcess(), kEmergencyExitCode);
  ExitProcess(kEmergencyExitCode);
}

}  // namespace quor::win32
