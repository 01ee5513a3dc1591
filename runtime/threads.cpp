#include "runtime/threads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "formats/charsets.h"
#include "runtime/assertions.h"
#include "runtime/current_thread.h"
#include "runtime/log.h"
#include "runtime/sleep.h"
#include "runtime/text.h"

namespace quor {

namespace {

// ---- thread records and the thread table -------------------------------

// The layer's tables live as long as the process: detached workers may still
// use them while static destructors run at exit.
Monitor& threadState() {
  static Monitor* monitor = new Monitor(u"threadstate");
  return *monitor;
}

struct ThreadTable {
  std::vector<ThreadRecord*> slots = std::vector<ThreadRecord*>(10, nullptr);
  int lastUsed = -1;
};

ThreadTable& threadTable() {
  static ThreadTable* table = new ThreadTable;
  return *table;
}

std::atomic<int> recordCounter{0};

void addToTable(ThreadRecord& record) {
  MonitorLock lock(threadState());
  ThreadTable& table = threadTable();
  int size = static_cast<int>(table.slots.size());
  for (int i = 1; i <= size; ++i) {
    int slot = (table.lastUsed + i) % size;
    if (table.slots[slot] == nullptr) {
      table.slots[slot] = &record;
      record.slot = table.lastUsed = slot;
      return;
    }
  }
  table.slots.resize(size * 2, nullptr);
  table.slots[size] = &record;
  record.slot = table.lastUsed = size;
}

void removeFromTable(ThreadRecord& record) {
  MonitorLock lock(threadState());
  ThreadTable& table = threadTable();
  if (record.slot >= 0 && record.slot < static_cast<int>(table.slots.size()) &&
      table.slots[record.slot] == &record) {
    table.slots[record.slot] = nullptr;
  }
  record.slot = -1;
}

// One thread-local object: MinGW emulates thread-local storage with a
// library call per variable, and every log record reads both.
struct ThreadSlot {
  ThreadRecord* adopted = nullptr;
  QuorThread* running = nullptr;
};
thread_local ThreadSlot currentSlot;

std::u16string nextRecordName() { return u"Thread-" + decimal(recordCounter++); }

ThreadNames currentNames() {
  const ThreadSlot& slot = currentSlot;
  if (slot.running != nullptr) return {slot.running->name(), slot.running->originName()};
  if (slot.adopted != nullptr) return {slot.adopted->name, kDefaultOriginName};
  return {currentThreadRecord().name, kDefaultOriginName};
}

// ---- uncaught failures -------------------------------------------------

[[noreturn]] void quickExit(int code) { std::_Exit(code); }

UncaughtHooks& hooks() {
  static UncaughtHooks current;
  return current;
}

// Static destructors must not run while other threads still work.
void exitProcess(int code) {
  if (hooks().exitProcess == nullptr) quickExit(code);
  hooks().exitProcess(code);
}

// Failures of the worker machinery itself have no thread to report to.
void reportMachineryFailure(char mark, const Failure& failure) {
  std::string text = "In quorthread (" + std::string(1, mark) + "): " +
                     encodeUtf8String(exceptionText(failure)) + "\r\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

template <typename Step>
void guarded(char mark, Step step) {
  try {
    step();
  } catch (const Failure& failure) {
    reportMachineryFailure(mark, failure);
  }
}

std::atomic<std::int64_t> workerIdleMillis{30000};
std::atomic<ThreadPriorityHook> priorityHook{nullptr};
std::atomic<ThreadStartErrorText> startErrorText{nullptr};

InternalError threadStartFailure(const std::system_error& failure) {
  const std::u16string name = u"Cannot start new thread";
  if (ThreadStartErrorText text = startErrorText.load()) {
    if (std::u16string platform = text(name); !platform.empty()) return InternalError(platform);
  }
  return InternalError(formatSystemError(name, failure.code().value(),
                                         decodeUtf8(failure.code().message())));
}

}  // namespace

// ---- workers and pools -------------------------------------------------

class ThreadWorker : public std::enable_shared_from_this<ThreadWorker> {
 public:
  explicit ThreadWorker(int priority) : priority_(priority) {
    record_.priority = priority;
    record_.daemon = true;
    record_.name = nextRecordName();
  }

  // Under the worker's monitor: false when the worker has ended.
  bool hand(const std::shared_ptr<QuorThread>& thread);
  void launch();

 private:
  void loop();
  std::shared_ptr<QuorThread> awaitWork();
  void runBody(QuorThread& thread);
  void returnToPool();

  const int priority_;
  ThreadRecord record_;
  Monitor monitor_;
  int state_ = 0;  // 0 idle, 1 has work, 2 ended
  std::shared_ptr<QuorThread> work_;
  int bodiesRun_ = 0;
};

namespace {

struct WorkerPool {
  Monitor monitor{u"pool"};
  std::vector<std::shared_ptr<ThreadWorker>> idle;  // most recently returned last
  std::vector<std::shared_ptr<ThreadWorker>> all;
  int created = 0;
  int dispatched = 0;
};

WorkerPool& poolFor(int priority) {
  static WorkerPool* pools = new WorkerPool[10];
  return pools[priority - 1];
}

// A worker joins the pool only once its thread runs: one that could not
// start leaves no trace there. It cannot end (and leave the pool) before
// this returns, as that takes the pool's monitor.
std::shared_ptr<ThreadWorker> takeWorker(int priority) {
  WorkerPool& pool = poolFor(priority);
  MonitorLock lock(pool.monitor);
  if (!pool.idle.empty()) {
    std::shared_ptr<ThreadWorker> worker = pool.idle.back();
    pool.idle.pop_back();
    ++pool.dispatched;
    return worker;
  }
  auto worker = std::make_shared<ThreadWorker>(priority);
  pool.all.reserve(pool.all.size() + 1);
  worker->launch();
  pool.all.push_back(worker);
  ++pool.created;
  ++pool.dispatched;
  return worker;
}

}  // namespace

void ThreadWorker::launch() {
  try {
    std::thread([self = shared_from_this()] { self->loop(); }).detach();
  } catch (const std::system_error& failure) {
    throw threadStartFailure(failure);
  }
}

bool ThreadWorker::hand(const std::shared_ptr<QuorThread>& thread) {
  MonitorLock lock(monitor_);
  if (state_ == 2) return false;
  if (state_ == 1) failAssertion(u"Not in waiting state");
  std::u16string origin = thread->originName();
  record_.name = origin.empty() ? thread->name() : origin + u"/" + thread->name();
  work_ = thread;
  state_ = 1;
  monitor_.notify();
  return true;
}

std::shared_ptr<QuorThread> ThreadWorker::awaitWork() {
  MonitorLock lock(monitor_);
  if (work_ == nullptr) monitor_.wait(workerIdleMillis.load());
  if (work_ == nullptr) state_ = 2;
  return work_;
}

void ThreadWorker::loop() {
  if (ThreadPriorityHook hook = priorityHook.load()) hook(priority_);
  currentSlot.adopted = &record_;
  addToTable(record_);
  for (;;) {
    std::shared_ptr<QuorThread> thread;
    guarded('0', [&] { thread = awaitWork(); });
    if (thread == nullptr) break;
    runBody(*thread);
    guarded('1', [&] {
      MonitorLock lock(thread->monitor_);
      record_.name = u"Sleeping QuorThread";
      thread->finish();
    });
    guarded('2', [&] { returnToPool(); });
  }
  guarded('A', [&] {
    WorkerPool& pool = poolFor(priority_);
    MonitorLock lock(pool.monitor);
    auto self = shared_from_this();
    std::erase(pool.idle, self);
    std::erase(pool.all, self);
  });
  removeFromTable(record_);
  currentSlot.adopted = nullptr;
}

void ThreadWorker::runBody(QuorThread& thread) {
  bool reused = ++bodiesRun_ > 1;
  currentSlot.running = &thread;
  auto report = [&](const Failure& failure) {
    logDetail(failure,
              (reused ? u"Caught on toplevel in reusablethread "
                      : u"Caught on toplevel in quorthread ") + thread.name(),
              kLevelError, reused ? u"quorthread" : u"QuorThread");
    defaultUncaughtHandler(failure);
  };
  try {
    thread.body_();
  } catch (...) {
    reportEscapedFailure(std::current_exception(), report);
  }
  currentSlot.running = nullptr;
}

void ThreadWorker::returnToPool() {
  {
    MonitorLock lock(monitor_);
    work_.reset();
    state_ = 0;
  }
  WorkerPool& pool = poolFor(priority_);
  MonitorLock lock(pool.monitor);
  pool.idle.push_back(shared_from_this());
}

// ---- records and QuorThread --------------------------------------------

namespace {

// A record for a thread the layer did not start (the main thread, or a
// foreign one), made on first use. It stays in the table for the process's
// life: a thread_local owner with a destructor is not safe on MinGW's
// emulated thread-local storage, and such threads are few.
ThreadRecord& adoptRecord(std::u16string name) {
  auto* record = new ThreadRecord{std::move(name), 5, false, -1};
  addToTable(*record);
  currentSlot.adopted = record;
  return *record;
}

}  // namespace

void initThreads() {
  if (currentSlot.adopted == nullptr) {
    adoptRecord(u"Main");
  } else {
    currentSlot.adopted->name = u"Main";
  }
  setThreadNamesQuery(&currentNames);
}

ThreadRecord& currentThreadRecord() {
  return currentSlot.adopted != nullptr ? *currentSlot.adopted : adoptRecord(nextRecordName());
}

QuorThread* currentQuorThread() { return currentSlot.running; }

std::shared_ptr<QuorThread> QuorThread::create(int priority, Body body,
                                               const std::u16string& baseName) {
  if (priority < 1 || priority > 10) {
    failAssertion(u"Thread priority out of range: " + decimal(priority));
  }
  static std::atomic<int> idCounter{0};
  std::u16string name = baseName + u"-" + decimal(++idCounter);
  std::shared_ptr<const std::u16string> origin =
      currentSlot.running != nullptr ? currentSlot.running->origin_
                               : std::make_shared<const std::u16string>(
                                     currentThreadRecord().name);
  return std::shared_ptr<QuorThread>(
      new QuorThread(priority, std::move(body), std::move(name), std::move(origin)));
}

void QuorThread::start() {
  {
    MonitorLock lock(monitor_);
    if (state_ != 0) throw IllegalThreadStateError();
    state_ = 1;
  }
  try {
    while (!takeWorker(priority_)->hand(shared_from_this())) {
    }
  } catch (...) {
    MonitorLock lock(monitor_);
    state_ = 0;
    throw;
  }
}

void QuorThread::finish() {
  state_ = 2;
  monitor_.notifyAll();
}

bool QuorThread::join(std::int64_t milliseconds) {
  using Clock = std::chrono::steady_clock;
  MonitorLock lock(monitor_);
  if (milliseconds == 0) {
    while (state_ != 2) monitor_.wait(0);
    return true;
  }
  if (milliseconds < 0) throw IllegalArgumentError();
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  while (state_ != 2) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    monitor_.wait(left.count());
  }
  return true;
}

// ---- uncaught failures -------------------------------------------------

void setUncaughtHooks(const UncaughtHooks& replacement) { hooks() = replacement; }

void defaultUncaughtHandler(const Failure& failure) {
  logDetail(failure, u"In QuorThread default uncaughtException handler", kLevelError,
            u"quorthread");
  static std::atomic<bool> handled{false};
  if (handled.exchange(true)) return;
  QuorThread::create(
      5,
      [] {
        if (hooks().shutdownLog != nullptr) hooks().shutdownLog();
        exitProcess(0);
      },
      u"shutdownlog")
      ->start();
  if (failure.kind() == FailureKind::MemoryExhausted && hooks().memoryFigures != nullptr) {
    log(hooks().memoryFigures(), kLevelInfo, u"quorthread");
  }
  sleepMillis(hooks().pauseMillis);
  exitProcess(0);
}

void setWorkerIdleMillis(std::int64_t milliseconds) { workerIdleMillis = milliseconds; }

void setThreadStartErrorText(ThreadStartErrorText text) { startErrorText = text; }

void setThreadPriorityHook(ThreadPriorityHook hook) { priorityHook = hook; }

int liveWorkers(int priority) {
  WorkerPool& pool = poolFor(priority);
  MonitorLock lock(pool.monitor);
  return static_cast<int>(pool.all.size());
}

}  // namespace quor

namespace quor {

int idleWorkers(int priority) {
  WorkerPool& pool = poolFor(priority);
  MonitorLock lock(pool.monitor);
  return static_cast<int>(pool.idle.size());
}

}  // namespace quor
