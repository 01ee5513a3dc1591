#include "runtime/timed_wait.h"

#include <atomic>

namespace quor {

namespace {

std::atomic<FineTimerRequest> fineTimerRequest{nullptr};
std::atomic<bool> fineTimerAsked{false};

}  // namespace

void setFineTimerRequest(FineTimerRequest request) {
  fineTimerRequest = request;
  fineTimerAsked = false;
}

// Two threads beginning their first waits at once: one asks, the other may
// wait once at the coarse resolution.
void beginTimedWait() {
  if (fineTimerAsked.load(std::memory_order_acquire)) return;
  FineTimerRequest request = fineTimerRequest.load();
  if (request != nullptr && !fineTimerAsked.exchange(true)) request();
}

}  // namespace quor
