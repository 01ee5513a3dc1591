// Finding top-level windows, their owners, and sending them WM_COPYDATA.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "formats/bytes.h"

namespace quor::win32 {

struct WindowOwner {
  std::uint32_t processId = 0;  // 0 for an invalid window
  std::uint32_t threadId = 0;
};

// FindWindowW; an absent title matches any. OsError when none is found.
std::int64_t findWindow(const std::optional<std::u16string>& className,
                        const std::optional<std::u16string>& title);

// Never raises.
void windowProcessAndThread(std::int64_t window, WindowOwner& owner);

// SendMessageTimeoutW with WM_COPYDATA {dataKind, the bytes}: the receiver's
// result, 0 when the send failed. A send that times out (last error 0 or
// ERROR_TIMEOUT, as for a hung window with SMTO_ABORTIFHUNG) raises nothing
// and sets timedOut; any other failure raises a SystemFailure.
std::int64_t sendCopyData(std::int64_t window, std::int64_t senderWindow, std::uint64_t dataKind,
                          const Bytes& bytes, std::uint32_t flags, std::uint32_t timeoutMillis,
                          bool* timedOut);

}  // namespace quor::win32
