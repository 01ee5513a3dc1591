#include "win32/mutexes.h"

#include <windows.h>

#include "runtime/failures.h"
#include "runtime/timed_wait.h"
#include "win32/handle_value.h"
#include "win32/os_error.h"
#include "win32/wide.h"

namespace quor::win32 {

bool isNameOfAnotherKind(const SystemFailure& failure) {
  return failure.code() == ERROR_INVALID_HANDLE;
}

std::int64_t openMutex(std::uint32_t access, bool inherit,
                       const std::optional<std::u16string>& name) {
  if (!name) return 0;
  HANDLE mutex = OpenMutexW(access, inherit, wide(*name));
  if (mutex != nullptr) return handleValue(mutex);
  if (GetLastError() == ERROR_FILE_NOT_FOUND) return 0;
  raiseSystemFailure();
}

std::int64_t createMutex(const std::optional<std::u16string>& name,
                         const std::optional<Bytes>& securityDescriptor, bool* alreadyExists,
                         bool initialOwner, bool inherit) {
  if (!name) return 0;
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor =
      securityDescriptor ? const_cast<std::uint8_t*>(securityDescriptor->data()) : nullptr;
  attributes.bInheritHandle = inherit;
  HANDLE mutex = CreateMutexW(&attributes, initialOwner, wide(*name));
  if (mutex == nullptr) raiseSystemFailure();
  if (alreadyExists != nullptr) *alreadyExists = GetLastError() == ERROR_ALREADY_EXISTS;
  return handleValue(mutex);
}

void waitForObject(std::int64_t handle, std::uint32_t timeoutMillis) {
  if (timeoutMillis != 0 && timeoutMillis != INFINITE) beginTimedWait();
  if (WaitForSingleObject(asHandle(handle), timeoutMillis) == WAIT_FAILED) raiseSystemFailure();
}

std::uint32_t waitForObjects(const std::vector<std::int64_t>& handles, bool waitAll,
                             std::uint32_t timeoutMillis) {
  std::vector<HANDLE> raw;
  raw.reserve(handles.size());
  for (std::int64_t handle : handles) raw.push_back(asHandle(handle));
  if (timeoutMillis != 0 && timeoutMillis != INFINITE) beginTimedWait();
  DWORD result = WaitForMultipleObjectsEx(static_cast<DWORD>(raw.size()), raw.data(), waitAll,
                                          timeoutMillis, TRUE);
  if (result == WAIT_FAILED) raiseSystemFailure();
  return result;
}

}  // namespace quor::win32
