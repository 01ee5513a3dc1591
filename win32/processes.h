// Processes: opening, ending, listing, module names, memory figures and
// creation with or without a user token. Handles returned are the caller's
// to close with closeHandle; nothing here keeps state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quor::win32 {

// PROCESS_MEMORY_COUNTERS, every field widened to 64 bits.
struct MemoryCounters {
  std::int64_t size = 0;
  std::int64_t pageFaultCount = 0;
  std::int64_t peakWorkingSetSize = 0;
  std::int64_t workingSetSize = 0;
  std::int64_t quotaPeakPagedPoolUsage = 0;
  std::int64_t quotaPagedPoolUsage = 0;
  std::int64_t quotaPeakNonPagedPoolUsage = 0;
  std::int64_t quotaNonPagedPoolUsage = 0;
  std::int64_t pagefileUsage = 0;
  std::int64_t peakPagefileUsage = 0;
};

// The process and thread handles of a created process.
struct CreatedProcess {
  std::int64_t process = 0;
  std::int64_t thread = 0;
};

inline constexpr std::uint32_t kStillActive = 259;

// The pseudo handle -1; it needs no closing.
std::int64_t currentProcess();
std::uint32_t currentProcessId();
std::int64_t openProcess(std::uint32_t access, bool inherit, std::uint32_t processId);
void terminateProcess(std::int64_t process, std::uint32_t exitCode);
// kStillActive while the process runs.
std::uint32_t exitCodeProcess(std::int64_t process);
// AllowSetForegroundWindow for the process: a copy started through another
// account's token may then come to the front as we could. Never raises (a
// copy without the right only stays behind other windows).
void allowSetForeground(std::int64_t process);
// Never raises.
bool closeHandle(std::int64_t handle);
std::vector<std::uint32_t> enumProcesses();
// QueryFullProcessImageNameW, the buffer doubled up to 32768 units; OsError
// when the system gives no path.
std::u16string processImagePath(std::int64_t process);
// The full path of a loaded module; none means the executable.
std::u16string moduleFileName(std::optional<std::int64_t> module = std::nullopt);
MemoryCounters memoryCounters(std::int64_t process);

// Starts a process: CreateProcessW without a token (0), CreateProcessWithTokenW
// with LOGON_WITH_PROFILE with one (ERROR_NOT_SUPPORTED where the system has
// no such function). environment is a UTF-16 block of NUL-ended entries
// ending in an empty one. With handles the caller receives and owns both
// handles; without, they are closed at once. OsError on failure.
void createProcess(const std::optional<std::u16string>& application,
                   const std::u16string& commandLine,
                   const std::optional<std::u16string>& environment,
                   const std::optional<std::u16string>& currentFolder, bool inheritHandles,
                   CreatedProcess* handles, std::int64_t token = 0);

namespace detail {
// Test seam: as on a system without CreateProcessWithTokenW (Wine has it).
void simulateMissingCreateProcessWithToken(bool missing);
}  // namespace detail

}  // namespace quor::win32
