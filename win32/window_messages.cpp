#include "win32/window_messages.h"

#include <windows.h>

#include "win32/handle_value.h"
#include "win32/os_error.h"
#include "win32/wide.h"

namespace quor::win32 {

std::int64_t findWindow(const std::optional<std::u16string>& className,
                        const std::optional<std::u16string>& title) {
  HWND window = FindWindowW(className ? wide(*className) : nullptr, title ? wide(*title) : nullptr);
  if (window == nullptr) raiseLastError();
  return handleValue(window);
}

void windowProcessAndThread(std::int64_t window, WindowOwner& owner) {
  DWORD processId = 0;
  owner.threadId = GetWindowThreadProcessId(asHandle<HWND>(window), &processId);
  owner.processId = processId;
}

std::int64_t sendCopyData(std::int64_t window, std::int64_t senderWindow, std::uint64_t dataKind,
                          const Bytes& bytes, std::uint32_t flags, std::uint32_t timeoutMillis,
                          bool* timedOut) {
  COPYDATASTRUCT data{};
  data.dwData = static_cast<ULONG_PTR>(dataKind);
  data.cbData = static_cast<DWORD>(bytes.size());
  data.lpData = bytes.empty() ? nullptr : const_cast<std::uint8_t*>(bytes.data());
  DWORD_PTR result = 0;
  SetLastError(0);
  if (SendMessageTimeoutW(asHandle<HWND>(window), WM_COPYDATA,
                          static_cast<WPARAM>(senderWindow), reinterpret_cast<LPARAM>(&data), flags,
                          timeoutMillis, &result) != 0) {
    return static_cast<std::int64_t>(result);
  }
  DWORD error = GetLastError();
  if (error != 0 && error != ERROR_TIMEOUT) raiseSystemFailure(error);
  if (timedOut != nullptr) *timedOut = true;
  return 0;
}

}  // namespace quor::win32
