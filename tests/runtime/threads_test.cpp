#include "runtime/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "runtime/current_thread.h"
#include "runtime/log_levels.h"
#include "support/expect_raises.h"
#include "support/log_capture.h"

namespace quor {
namespace {

using testing::LogCapture;
using testing::LoggedLine;

// A finished body's worker goes back to its pool a moment after join returns.
void awaitIdleWorker(int priority) {
  for (int i = 0; i < 500 && idleWorkers(priority) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

class Threads : public ::testing::Test {
 protected:
  void SetUp() override { initThreads(); }
  void TearDown() override { setWorkerIdleMillis(30000); }
};

TEST_F(Threads, NamesSeenByTheLog) {
  EXPECT_EQ(currentThreadNames().threadName, u"Main");
  EXPECT_EQ(currentThreadNames().originName, u"defbr");
  ThreadNames inside, nested;
  std::u16string workerRecord;
  std::shared_ptr<QuorThread> child;
  auto thread = QuorThread::create(
      5,
      [&] {
        inside = currentThreadNames();
        workerRecord = currentThreadRecord().name;
        // A thread made by a QuorThread shares its maker's origin.
        child = QuorThread::create(5, [&] { nested = currentThreadNames(); }, u"child");
        child->start();
      },
      u"worker");
  thread->start();
  thread->join();
  child->join();
  EXPECT_EQ(inside.threadName, thread->name());
  EXPECT_EQ(inside.originName, u"Main");
  EXPECT_EQ(workerRecord, u"Main/" + thread->name());
  EXPECT_EQ(nested.threadName, child->name());
  EXPECT_EQ(nested.originName, u"Main");
  EXPECT_EQ(thread->text(), u"QuorThread " + thread->name());
  // A foreign thread gets a numbered record and the default origin.
  ThreadNames foreign;
  std::thread([&] { foreign = currentThreadNames(); }).join();
  EXPECT_EQ(foreign.threadName.rfind(u"Thread-", 0), 0u);
  EXPECT_EQ(foreign.originName, u"defbr");
}

TEST_F(Threads, MisuseFails) {
  auto thread = QuorThread::create(5, [] {}, u"once");
  thread->start();
  EXPECT_THROW(thread->start(), IllegalThreadStateError);
  thread->join();
  LogCapture capture;
  EXPECT_RAISES(QuorThread::create(11, [] {}, u"x"), AssertionFailure,
                u"Thread priority out of range: 11");
  EXPECT_RAISES(QuorThread::create(0, [] {}, u"x"), AssertionFailure,
                u"Thread priority out of range: 0");
  EXPECT_EQ(capture.lines().size(), 2u);
}

TEST_F(Threads, WorkersAreReusedAndEndWhenIdle) {
  constexpr int kPriority = 3;
  auto runOne = [] {
    auto thread = QuorThread::create(kPriority, [] {}, u"pooled");
    thread->start();
    thread->join();
    awaitIdleWorker(kPriority);
  };
  runOne();
  runOne();
  EXPECT_EQ(liveWorkers(kPriority), 1);
  setWorkerIdleMillis(30);
  runOne();  // the worker now waits only 30 ms for the next work
  for (int i = 0; i < 200 && liveWorkers(kPriority) > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(liveWorkers(kPriority), 0);
  runOne();  // a new worker
  EXPECT_LE(liveWorkers(kPriority), 1);
}

// A join with a time limit gives up at the limit (it waited for ever before)
// and says whether the body finished.
TEST_F(Threads, JoinWithATimeLimitReturnsWithinIt) {
  std::atomic<bool> release{false};
  auto thread = QuorThread::create(
      6,
      [&] {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      },
      u"slow");
  thread->start();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(thread->join(50));
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, std::chrono::milliseconds(50));
  EXPECT_LT(waited, std::chrono::seconds(10));
  release = true;
  EXPECT_TRUE(thread->join(10000));
  EXPECT_TRUE(thread->join(1));
  EXPECT_THROW(thread->join(-1), IllegalArgumentError);
}

std::atomic<int> exitCalls{0}, shutdowns{0};

TEST_F(Threads, EscapedFailureIsLoggedAndTheFirstShutsTheProcessDown) {
  UncaughtHooks hooks;
  hooks.shutdownLog = [] { ++shutdowns; };
  hooks.exitProcess = [](int code) { exitCalls += code == 0 ? 1 : 100; };
  hooks.pauseMillis = 0;
  setUncaughtHooks(hooks);
  LogCapture capture;
  auto failing = [] {
    auto thread = QuorThread::create(4, [] { throw RuntimeFailure(u"boom"); }, u"bad");
    thread->start();
    thread->join();
    awaitIdleWorker(4);
    return thread->name();
  };
  std::u16string first = failing();
  for (int i = 0; i < 200 && exitCalls < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The handler's own exit and the shutdownlog thread's exit.
  EXPECT_EQ(exitCalls, 2);
  EXPECT_EQ(shutdowns, 1);
  std::u16string second = failing();  // on the reused worker, no second shutdown
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(shutdowns, 1);
  std::vector<LoggedLine> expected = {
      {kLevelError, u"QuorThread", u"Caught on toplevel in quorthread " + first,
       u"quorvella.J2C104: boom"},
      {kLevelError, u"quorthread", u"In QuorThread default uncaughtException handler",
       u"quorvella.J2C104: boom"},
      {kLevelError, u"quorthread", u"Caught on toplevel in reusablethread " + second,
       u"quorvella.J2C104: boom"},
      {kLevelError, u"quorthread", u"In QuorThread default uncaughtException handler",
       u"quorvella.J2C104: boom"},
  };
  EXPECT_EQ(capture.lines(), expected);
  setUncaughtHooks({});
}

}  // namespace
}  // namespace quor
