// The thread layer: a record per operating-system thread (its name is what
// the log shows), program-level QuorThreads that run on pooled daemon
// workers (one pool per priority, idle workers end after 30 s), and the
// handling of failures that escape a thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "runtime/failures.h"
#include "runtime/monitor.h"

namespace quor {

struct ThreadRecord {
  std::u16string name;
  int priority = 5;
  bool daemon = false;
  int slot = -1;
};

// Makes the calling thread's record "Main" (not a daemon) and installs the
// log's thread-name query. Called once by the process entry.
void initThreads();

// The calling thread's record; a thread that has none gets one named
// "Thread-" + n on first use.
ThreadRecord& currentThreadRecord();

class QuorThread : public std::enable_shared_from_this<QuorThread> {
 public:
  using Body = std::function<void()>;

  // A priority outside 1…10 is a failed assertion ("Thread priority out of
  // range: " + priority), logged and raised.
  static std::shared_ptr<QuorThread> create(int priority, Body body,
                                            const std::u16string& baseName);

  // A second start is an IllegalThreadStateError. When no worker can be
  // started, an InternalError "Cannot start new thread: " + the system's
  // text, the pool is left as it was and the thread may be started again.
  void start();
  // Waits until the body has finished, at most the given time (0: no
  // limit); whether it has finished.
  bool join(std::int64_t milliseconds = 0);

  const std::u16string& name() const { return name_; }
  const std::u16string& originName() const { return *origin_; }
  int priority() const { return priority_; }
  std::u16string text() const { return u"QuorThread " + name_; }

 private:
  friend class ThreadWorker;

  QuorThread(int priority, Body body, std::u16string name,
             std::shared_ptr<const std::u16string> origin)
      : priority_(priority), body_(std::move(body)), name_(std::move(name)),
        origin_(std::move(origin)) {}
  void finish();

  const int priority_;
  Body body_;
  const std::u16string name_;
  const std::shared_ptr<const std::u16string> origin_;
  Monitor monitor_;
  int state_ = 0;  // 0 created, 1 started, 2 finished
};

// The QuorThread the calling thread runs, or nullptr.
QuorThread* currentQuorThread();

// Logs an escaped failure; the first one in the process also shuts the log
// down on a "shutdownlog" thread and ends the process with exit code 0.
void defaultUncaughtHandler(const Failure& failure);

// What the uncaught path needs of the rest of the system; the log files and
// the platform layer fill these in.
struct UncaughtHooks {
  void (*shutdownLog)() = nullptr;
  void (*exitProcess)(int code) = nullptr;      // default: std::_Exit
  std::u16string (*memoryFigures)() = nullptr;  // "Platform: … Heap: …" text
  std::int64_t pauseMillis = 30000;
};
void setUncaughtHooks(const UncaughtHooks& hooks);

// Gives the calling operating-system thread a priority of 1…10 (the platform
// layer's mapping); every pooled worker calls it with its pool's priority
// when it starts. Installed by the platform layer at start-up; until then
// (and natively) priorities stay the layer's own. nullptr removes it.
using ThreadPriorityHook = void (*)(int priority);
void setThreadPriorityHook(ThreadPriorityHook hook);

// The system's text for the error that kept a thread from starting, after
// a name, as systemErrorText gives it ("name: [8] Not enough memory."), or
// empty when the system kept no error; installed by the platform layer.
// Otherwise the C++ runtime's text of its error is used.
using ThreadStartErrorText = std::u16string (*)(const std::u16string& name);
void setThreadStartErrorText(ThreadStartErrorText text);

// How long an idle worker waits for work before it ends (30 s; tests shorten it).
void setWorkerIdleMillis(std::int64_t milliseconds);
// Workers alive, and those waiting for work, in the pool of a priority; for tests.
int liveWorkers(int priority);
int idleWorkers(int priority);

}  // namespace quor
