#include "runtime/sleep.h"

#include <chrono>
#include <thread>

#include "runtime/assertions.h"

namespace quor {

void sleepMillis(std::int64_t milliseconds) {
  if (milliseconds < 0) {
    check(false, u"Negative sleep parameter");
    return;
  }
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace quor
