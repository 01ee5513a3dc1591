// Turning a failed system call into the failure kinds: the thread's last
// error and the system's own text for it, "[" + code + "] " + text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quor::win32 {

// The system's message for an error code, without its trailing line end and
// blanks; empty when the system has no text for the code.
std::u16string systemMessage(std::int64_t code);

// GetLastError of this thread.
std::int64_t lastError();

// OsError with the given code, named by a path or an operation when given.
[[noreturn]] void raiseOsError(std::int64_t code,
                               std::optional<std::u16string> name = std::nullopt);
// OsError with the thread's last error; read before anything else can change it.
[[noreturn]] void raiseLastError(std::optional<std::u16string> name = std::nullopt);
// FileOpenError for a path with the thread's last error.
[[noreturn]] void raiseFileOpenError(std::u16string path);
// SystemFailure with the thread's last error.
[[noreturn]] void raiseSystemFailure();
[[noreturn]] void raiseSystemFailure(std::int64_t code);

}  // namespace quor::win32
