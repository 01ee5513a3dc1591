#include "win32/os_error.h"

#include <windows.h>

#include "runtime/failures.h"
#include "win32/unique_handle.h"
#include "win32/wide.h"

namespace quor::win32 {

namespace {

bool isTrailingBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

}  // namespace

std::u16string systemMessage(std::int64_t code) {
  wchar_t* buffer = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  ScopedLocalMemory owner(static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(buffer)));
  if (length == 0 || buffer == nullptr) return u"";
  std::u16string text = fromWide(buffer, length);
  while (!text.empty() && isTrailingBlank(text.back())) text.pop_back();
  return text;
}

std::int64_t lastError() { return static_cast<std::int64_t>(GetLastError()); }

void raiseOsError(std::int64_t code, std::optional<std::u16string> name) {
  throw OsError(code, systemMessage(code), std::move(name));
}

void raiseLastError(std::optional<std::u16string> name) {
  std::int64_t code = lastError();
  raiseOsError(code, std::move(name));
}

void raiseFileOpenError(std::u16string path) {
  std::int64_t code = lastError();
  throw FileOpenError(code, systemMessage(code), std::move(path));
}

void raiseSystemFailure() { raiseSystemFailure(lastError()); }

void raiseSystemFailure(std::int64_t code) { throw SystemFailure(code, systemMessage(code)); }

}  // namespace quor::win32
