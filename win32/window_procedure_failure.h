// A failure that escapes the handling of one window message must not unwind
// through the system's frames: the window procedure hands it here, and the
// process ends in the emergency dump with exit code 127.
#pragma once

#include <exception>

namespace quor::win32 {

// Writes the emergency dump for the failure and ends the process with 127;
// never returns.
using WindowProcedureFailureHandler = void (*)(std::exception_ptr failure) noexcept;

// The runtime installs its dump writer here at start-up. The failure is
// logged at ERROR first; without a handler the process ends with 127 all
// the same.
void setWindowProcedureFailureHandler(WindowProcedureFailureHandler handler);

[[noreturn]] void handleWindowProcedureFailure(std::exception_ptr failure) noexcept;

}  // namespace quor::win32
