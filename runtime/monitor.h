// A re-entrant monitor with wait and notify. Exiting or waiting without
// owning it is an IllegalMonitorStateError and leaves it unchanged.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace quor {

class Monitor {
 public:
  explicit Monitor(std::u16string label = {}) : label_(std::move(label)) {}
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;

  void enter();
  void exit();
  // Releases the monitor fully, waits for a notification or milliseconds
  // (0: no limit; a negative time is an IllegalArgumentError), re-enters.
  void wait(std::int64_t milliseconds = 0);
  void notify();
  void notifyAll();

  bool heldByCurrentThread() const;
  const std::u16string& label() const { return label_; }

 private:
  void requireOwner() const;
  void acquire(std::unique_lock<std::mutex>& lock, int recursion);

  const std::u16string label_;
  struct Waiter {
    std::condition_variable wake;
    bool notified = false;
  };

  mutable std::mutex state_;
  std::condition_variable released_;
  std::list<Waiter*> waiters_;  // in the order they began to wait
  std::thread::id owner_;
  int recursion_ = 0;  // entries beyond the first
};

// Enters on construction, exits on destruction.
class MonitorLock {
 public:
  explicit MonitorLock(Monitor& monitor) : monitor_(monitor) { monitor_.enter(); }
  ~MonitorLock() { monitor_.exit(); }
  MonitorLock(const MonitorLock&) = delete;
  MonitorLock& operator=(const MonitorLock&) = delete;

 private:
  Monitor& monitor_;
};

}  // namespace quor
