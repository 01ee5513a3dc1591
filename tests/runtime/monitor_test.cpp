/*
 * Runs real threads against a fresh Monitor per test to pin down its contract: one owner at a
 * time, nested entry by that owner, and a wait that gives up ownership and takes it back.
 * MonitorLock holds the monitor for a scope, while the misuse test pairs enter and exit by hand.
 * Atomics carry progress between threads where the monitor is not held.
 */
#include "runtime/monitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "runtime/failures.h"

namespace quor {
namespace {

TEST(Monitor, IsReentrantAndExclusive) {
  Monitor monitor;
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        MonitorLock outer(monitor);
        MonitorLock inner(monitor);
        // A plain int on purpose: without exclusion, increments could be lost and the sum fall
        // short of 4 * 2000.
        ++counter;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, 8000);
  EXPECT_FALSE(monitor.heldByCurrentThread());
}

TEST(Monitor, MisuseFailsWithoutChangingIt) {
  Monitor monitor;
  EXPECT_THROW(monitor.exit(), IllegalMonitorStateError);
  EXPECT_THROW(monitor.wait(10), IllegalMonitorStateError);
  EXPECT_THROW(monitor.notify(), IllegalMonitorStateError);
  monitor.enter();
  // Owned here, so the negative timeout is the only thing wrong with the call.
  EXPECT_THROW(monitor.wait(-1), IllegalArgumentError);
  EXPECT_TRUE(monitor.heldByCurrentThread());
  monitor.exit();
  // Another thread's ownership is not ours to release.
  monitor.enter();
  std::thread other([&] { EXPECT_THROW(monitor.exit(), IllegalMonitorStateError); });
  other.join();
  EXPECT_TRUE(monitor.heldByCurrentThread());
  monitor.exit();
}

TEST(Monitor, WaitReleasesFullyAndRestoresRecursion) {
  Monitor monitor;
  bool ready = false;
  std::atomic<bool> entered{false};
  std::thread waiter([&] {
    MonitorLock outer(monitor);
    MonitorLock inner(monitor);
    // Set while both entries are held, so the main thread cannot get in and notify before the wait
    // has begun.
    entered = true;
    while (!ready) monitor.wait();
    // Back with both entries: the two exits below must succeed.
    EXPECT_TRUE(monitor.heldByCurrentThread());
  });
  while (!entered) std::this_thread::yield();
  {
    MonitorLock lock(monitor);  // only possible once the waiter released both
    ready = true;
    monitor.notify();
  }
  waiter.join();
  EXPECT_FALSE(monitor.heldByCurrentThread());
}

TEST(Monitor, NotifyWakesOneAndNotifyAllWakesEvery) {
  Monitor monitor;
  std::atomic<int> waiting{0}, woken{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      MonitorLock lock(monitor);
      ++waiting;
      monitor.wait(20000);
      ++woken;
    });
  }
  while (waiting < 3) std::this_thread::yield();
  {
    MonitorLock lock(monitor);
    monitor.notify();
  }
  while (woken < 1) std::this_thread::yield();
  // Gives a second, wrongly woken waiter time to show up; the 20 s timeout is far too long to
  // interfere.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(woken, 1);
  {
    MonitorLock lock(monitor);
    monitor.notifyAll();
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(woken, 3);
}

TEST(Monitor, TimedWaitReturnsWithoutNotification) {
  Monitor monitor;
  MonitorLock lock(monitor);
  auto start = std::chrono::steady_clock::now();
  monitor.wait(30);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
  EXPECT_TRUE(monitor.heldByCurrentThread());
}

}  // namespace
}  // namespace quor
