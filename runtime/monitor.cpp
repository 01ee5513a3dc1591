#include "runtime/monitor.h"

#include <algorithm>
#include <chrono>

#include "runtime/failures.h"
#include "runtime/timed_wait.h"

namespace quor {

namespace {

// Longer waits are cut to this, as the platform's wait takes 32 bits.
constexpr std::int64_t kLongestWait = 2147483646;

}  // namespace

void Monitor::enter() {
  std::unique_lock<std::mutex> lock(state_);
  if (owner_ == std::this_thread::get_id()) {
    ++recursion_;
    return;
  }
  acquire(lock, 0);
}

void Monitor::acquire(std::unique_lock<std::mutex>& lock, int recursion) {
  released_.wait(lock, [this] { return owner_ == std::thread::id(); });
  owner_ = std::this_thread::get_id();
  recursion_ = recursion;
}

void Monitor::exit() {
  std::unique_lock<std::mutex> lock(state_);
  requireOwner();
  if (recursion_ > 0) {
    --recursion_;
    return;
  }
  owner_ = std::thread::id();
  lock.unlock();
  released_.notify_one();
}

void Monitor::wait(std::int64_t milliseconds) {
  std::unique_lock<std::mutex> lock(state_);
  requireOwner();
  if (milliseconds < 0) throw IllegalArgumentError();
  int saved = recursion_;
  owner_ = std::thread::id();
  recursion_ = 0;
  released_.notify_one();
  Waiter self;
  auto place = waiters_.insert(waiters_.end(), &self);
  auto notified = [&] { return self.notified; };
  if (milliseconds == 0) {
    self.wake.wait(lock, notified);
  } else {
    auto limit = std::chrono::milliseconds(std::min(milliseconds, kLongestWait));
    beginTimedWait();
    self.wake.wait_for(lock, limit, notified);
  }
  if (!self.notified) waiters_.erase(place);  // timed out: still queued
  acquire(lock, saved);
}

void Monitor::notify() {
  std::lock_guard<std::mutex> lock(state_);
  requireOwner();
  if (waiters_.empty()) return;
  Waiter* first = waiters_.front();
  waiters_.pop_front();
  first->notified = true;
  first->wake.notify_one();
}

void Monitor::notifyAll() {
  std::lock_guard<std::mutex> lock(state_);
  requireOwner();
  for (Waiter* waiter : waiters_) {
    waiter->notified = true;
    waiter->wake.notify_one();
  }
  waiters_.clear();
}

bool Monitor::heldByCurrentThread() const {
  std::lock_guard<std::mutex> lock(state_);
  return owner_ == std::this_thread::get_id();
}

void Monitor::requireOwner() const {
  if (owner_ != std::this_thread::get_id()) throw IllegalMonitorStateError();
}

}  // namespace quor
