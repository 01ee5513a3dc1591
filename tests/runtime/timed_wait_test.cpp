#include "runtime/timed_wait.h"

#include <gtest/gtest.h>

#include "runtime/monitor.h"
#include "runtime/sleep.h"

namespace quor {
namespace {

int requests = 0;
void countRequest() { ++requests; }

// The fine timer is asked for once, by the first wait that has a time limit;
// a wait of no time does not ask.
TEST(TimedWait, FirstTimedWaitAsksForTheFineTimerOnce) {
  requests = 0;
  setFineTimerRequest(&countRequest);
  sleepMillis(0);
  EXPECT_EQ(requests, 0);
  Monitor monitor;
  {
    MonitorLock lock(monitor);
    monitor.wait(1);
  }
  EXPECT_EQ(requests, 1);
  sleepMillis(1);
  beginTimedWait();
  EXPECT_EQ(requests, 1);

  setFineTimerRequest(&countRequest);  // a new request is made again
  sleepMillis(1);
  EXPECT_EQ(requests, 2);
  setFineTimerRequest(nullptr);
  beginTimedWait();
  EXPECT_EQ(requests, 2);
}

}  // namespace
}  // namespace quor
