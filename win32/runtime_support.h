// The runtime's Windows side: stack traces and module-relative locations for
// failures, the platform millisecond counter, the memory figures of the
// out-of-memory report, and the fault handlers that end in the emergency
// dump ("tmp-j2c.err") and exit code 127.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "runtime/failures.h"

namespace quor::win32 {

// Start-up, once, before the first failure is made: the stack walker and
// location names of exceptionText, timeGetTime as the monotonic clock's
// counter and timeBeginPeriod(1) as the first timed wait's request (winmm
// is loaded only by their first use), a cheaper reading of the system time
// for the wall clock, the
// uncaught-failure hooks (log shutdown, memory figures), the
// OS priority of the thread layer's workers, the emergency dump for failures
// that escape a window procedure, and the process start time of the
// log-file names.
void initRuntimeSupport();

// Return addresses minus one, innermost first (the walker's own frame left out).
std::optional<StackTrace> captureStackTrace();
// "@+0x" + offset in the program, module base name + "+0x" + offset, or
// "0x" + address; lower-case hexadecimal.
std::u16string codeLocation(std::uint64_t address);
// "Platform: " + working set + ". Heap: " + C runtime heap bytes + " with " +
// free bytes + " free".
std::u16string memoryFigures();
// The system's message for a code, with or without a name: "[5] Access is
// denied.", "Error 5" when the system has no text, "name: [5] …",
// "name: error 5"; kNoSystemCode shows the system text of no code, empty.
std::u16string systemErrorText(const std::optional<std::u16string>& name, std::int64_t code);
// Thread priority 1…10 on the calling thread: 1 lowest, 2–4 below normal,
// 5 normal, 6–9 above normal, 10 highest. Never raises.
void setCurrentThreadPriority(int priority);

// Installed unless QUORVELLA_LOG says "nohandler" (the caller decides): a
// processor fault reaches the unhandled-exception filter and a C++ failure
// escaping everything reaches the terminate handler; both write the dump
// and end the process with 127.
void installFaultHandlers();
bool faultHandlersInstalled();

// The dump for an EXCEPTION_POINTERS, once per process: a second thread that
// arrives ends itself with 127. With onlyWithHandlers and the handlers not
// installed nothing is written and false returned. True when handled: the
// caller then calls endAfterDump.
bool writeEmergencyDump(const void* exceptionPointers, bool onlyWithHandlers);
[[noreturn]] void endAfterDump();

namespace detail {
// Test seam: called by the thread that writes the dump, before it writes.
void setDumpStartedHook(void (*hook)());
}  // namespace detail

}  // namespace quor::win32
