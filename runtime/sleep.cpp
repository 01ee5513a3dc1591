#include "runtime/sleep.h"

#include <chrono>
#include <thread>

#include "runtime/assertions.h"
#include "runtime/timed_wait.h"

namespace quor {

void sleepMillis(std::int64_t milliseconds) {
  if (milliseconds < 0) {
    check(false, u"Negative sleep parameter");
    return;
  }
  if (milliseconds == 0) return;
  beginTimedWait();
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace quor
