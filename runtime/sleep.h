// Sleeping the calling thread for the timing loops.
#pragma once

#include <cstdint>

namespace quor {

// A negative time is reported as a failed assertion ("Negative sleep
// parameter", logged, not raised) and does not sleep; 0 returns at once.
void sleepMillis(std::int64_t milliseconds);

}  // namespace quor
