// Named mutexes and waits, for marking a running installation and waiting
// for processes. Failures are SystemFailures (outside the IoError family).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/bytes.h"

namespace quor {
class SystemFailure;
}

namespace quor::win32 {

// Mutexes, events, semaphores and sections share one namespace: a name held
// by an object of another kind makes openMutex and createMutex fail with
// ERROR_INVALID_HANDLE. True for that failure.
bool isNameOfAnotherKind(const SystemFailure& failure);

// 0 without a call for an absent name, and 0 when no such mutex exists.
std::int64_t openMutex(std::uint32_t access, bool inherit, const std::optional<std::u16string>& name);

// A mutex with an optional self-relative security descriptor. alreadyExists,
// when given, tells whether the name was taken before. 0 without a call for
// an absent name.
std::int64_t createMutex(const std::optional<std::u16string>& name,
                         const std::optional<Bytes>& securityDescriptor, bool* alreadyExists,
                         bool initialOwner, bool inherit);

// WaitForSingleObject; the wait result is not returned.
void waitForObject(std::int64_t handle, std::uint32_t timeoutMillis);

// WaitForMultipleObjectsEx, alertable; the wait result as the system gives it.
std::uint32_t waitForObjects(const std::vector<std::int64_t>& handles, bool waitAll,
                             std::uint32_t timeoutMillis);

}  // namespace quor::win32
