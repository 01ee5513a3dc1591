// What a user message says about a failure: the system's text without the
// file name for a failed system call, the message otherwise.
#pragma once

#include <string>

#include "runtime/failures.h"

namespace quor {

// Logs the failure's details at INFO (no tag) and returns the text for %2
// or %1 of a localized message.
std::u16string describeForUser(const Failure& failure);

}  // namespace quor
