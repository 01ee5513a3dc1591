#include "win32/processes.h"

#include <windows.h>
#include <psapi.h>

#include <atomic>

#include "win32/handle_value.h"
#include "win32/late_bound.h"
#include "win32/os_error.h"
#include "win32/unique_handle.h"
#include "win32/wide.h"

namespace quor::win32 {

namespace {

// psapi is not one of the libraries the system always maps from its own
// folder, so it is bound late, from the system folder, like the optional ones.
using EnumProcessesFunction = BOOL WINAPI(DWORD*, DWORD, DWORD*);
using ProcessMemoryInfoFunction = BOOL WINAPI(HANDLE, PROCESS_MEMORY_COUNTERS*, DWORD);
using CreateWithTokenFunction = BOOL WINAPI(HANDLE, DWORD, LPCWSTR, LPWSTR, DWORD, LPVOID,
                                            LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION);

LateBoundFunction<EnumProcessesFunction> psapiEnumProcesses(u"psapi.dll", "EnumProcesses");
LateBoundFunction<ProcessMemoryInfoFunction> psapiProcessMemoryInfo(u"psapi.dll",
                                                                    "GetProcessMemoryInfo");
LateBoundFunction<CreateWithTokenFunction> createProcessWithTokenW(u"Advapi32.dll",
                                                                   "CreateProcessWithTokenW");
std::atomic<bool> tokenFunctionMissing{false};

const wchar_t* orNull(const std::optional<std::u16string>& text) {
  return text ? wide(*text) : nullptr;
}

BOOL createWithToken(std::int64_t token, const std::optional<std::u16string>& application,
                     std::u16string& commandLine, const std::optional<std::u16string>& environment,
                     const std::optional<std::u16string>& currentFolder, STARTUPINFOW& startup,
                     PROCESS_INFORMATION& created) {
  CreateWithTokenFunction* function =
      tokenFunctionMissing ? nullptr : createProcessWithTokenW.get();
  if (function == nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  return function(asHandle(token), LOGON_WITH_PROFILE, orNull(application),
                  wide(commandLine.data()), CREATE_UNICODE_ENVIRONMENT,
                  environment ? const_cast<char16_t*>(environment->c_str()) : nullptr,
                  orNull(currentFolder), &startup, &created);
}

}  // namespace

std::int64_t currentProcess() { return handleValue(GetCurrentProcess()); }

std::uint32_t currentProcessId() { return GetCurrentProcessId(); }

std::int64_t openProcess(std::uint32_t access, bool inherit, std::uint32_t processId) {
  HANDLE process = OpenProcess(access, inherit, processId);
  if (process == nullptr) raiseLastError();
  return handleValue(process);
}

void terminateProcess(std::int64_t process, std::uint32_t exitCode) {
  if (!TerminateProcess(asHandle(process), exitCode)) raiseLastError();
}

void allowSetForeground(std::int64_t process) {
  AllowSetForegroundWindow(GetProcessId(asHandle(process)));
}

std::uint32_t exitCodeProcess(std::int64_t process) {
  DWORD code = 0;
  if (!GetExitCodeProcess(asHandle(process), &code)) raiseLastError();
  return code;
}

std::u16string processImagePath(std::int64_t process) {
  std::u16string buffer(MAX_PATH, u'\0');
  for (;;) {
    auto length = static_cast<DWORD>(buffer.size());
    if (QueryFullProcessImageNameW(asHandle(process), 0, wide(buffer.data()), &length)) {
      return buffer.substr(0, length);
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || buffer.size() >= 32768) raiseLastError();
    buffer.assign(buffer.size() * 2, u'\0');
  }
}

bool closeHandle(std::int64_t handle) { return CloseHandle(asHandle(handle)) != 0; }

std::vector<std::uint32_t> enumProcesses() {
  EnumProcessesFunction* function = psapiEnumProcesses.get();
  if (function == nullptr) raiseLastError();
  std::vector<std::uint32_t> ids(100);
  for (;;) {
    DWORD bytes = 0;
    auto room = static_cast<DWORD>(ids.size() * sizeof(DWORD));
    if (!function(reinterpret_cast<DWORD*>(ids.data()), room, &bytes)) raiseLastError();
    if (bytes / sizeof(DWORD) < ids.size()) {
      ids.resize(bytes / sizeof(DWORD));
      return ids;
    }
    ids.resize(ids.size() * 2);
  }
}

std::u16string moduleFileName(std::optional<std::int64_t> module) {
  HMODULE handle = module ? asHandle<HMODULE>(*module) : nullptr;
  std::u16string buffer(30, u'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(handle, wide(buffer.data()), static_cast<DWORD>(buffer.size()));
    if (length == 0) raiseLastError();
    if (length < buffer.size()) return buffer.substr(0, length);
    buffer.assign(buffer.size() * 2, u'\0');
  }
}

MemoryCounters memoryCounters(std::int64_t process) {
  ProcessMemoryInfoFunction* function = psapiProcessMemoryInfo.get();
  if (function == nullptr) raiseLastError();
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!function(asHandle(process), &counters, sizeof counters)) raiseLastError();
  return {counters.cb,
          counters.PageFaultCount,
          static_cast<std::int64_t>(counters.PeakWorkingSetSize),
          static_cast<std::int64_t>(counters.WorkingSetSize),
          static_cast<std::int64_t>(counters.QuotaPeakPagedPoolUsage),
          static_cast<std::int64_t>(counters.QuotaPagedPoolUsage),
          static_cast<std::int64_t>(counters.QuotaPeakNonPagedPoolUsage),
          static_cast<std::int64_t>(counters.QuotaNonPagedPoolUsage),
          static_cast<std::int64_t>(counters.PagefileUsage),
          static_cast<std::int64_t>(counters.PeakPagefileUsage)};
}

void createProcess(const std::optional<std::u16string>& application,
                   const std::u16string& commandLine,
                   const std::optional<std::u16string>& environment,
                   const std::optional<std::u16string>& currentFolder, bool inheritHandles,
                   CreatedProcess* handles, std::int64_t token) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  std::u16string writable = commandLine;  // the system may write into it
  PROCESS_INFORMATION created{};
  BOOL ok;
  if (token == 0) {
    ok = CreateProcessW(orNull(application), wide(writable.data()), nullptr, nullptr,
                        inheritHandles, CREATE_UNICODE_ENVIRONMENT,
                        environment ? const_cast<char16_t*>(environment->c_str()) : nullptr,
                        orNull(currentFolder), &startup, &created);
  } else {
    ok = createWithToken(token, application, writable, environment, currentFolder, startup,
                         created);
  }
  if (!ok) raiseLastError();
  ScopedHandle process(handleValue(created.hProcess));
  ScopedHandle thread(handleValue(created.hThread));
  if (handles != nullptr) {
    handles->process = process.release();
    handles->thread = thread.release();
  }
}

namespace detail {
void simulateMissingCreateProcessWithToken(bool missing) { tokenFunctionMissing = missing; }
}  // namespace detail

}  // namespace quor::win32
