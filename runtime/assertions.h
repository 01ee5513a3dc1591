// Assertion operations: each failed one logs "Assertion failed" at ERROR
// under "assert"; check goes on, checkPresent and require raise an
// AssertionFailure after logging it.
#pragma once

#include <string>

#include "runtime/log_message.h"

namespace quor {

void check(bool condition, const LogMessage& detail);
void check(bool condition);
// Raises with the detail as message when the object is absent (null).
template <typename Pointer>
void checkPresent(const Pointer& object, const std::u16string& detail);
void require(bool condition);

// Logs an AssertionFailure with that detail and raises it.
[[noreturn]] void failAssertion(std::u16string detail);

template <typename Pointer>
void checkPresent(const Pointer& object, const std::u16string& detail) {
  if (!object) failAssertion(detail);
}

}  // namespace quor
