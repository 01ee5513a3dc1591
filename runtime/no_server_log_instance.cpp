#include "runtime/no_server_log_instance.h"

#include "runtime/current_thread.h"
#include "runtime/text.h"

namespace quor {

namespace {

class DiscardingDestination final : public LogDestination {
 public:
  void write(const LogEntry&) override {}
  void close() override {}
};

std::unique_ptr<LogDestination> orDiscarding(std::unique_ptr<LogDestination> destination) {
  if (destination == nullptr) return std::make_unique<DiscardingDestination>();
  return destination;
}

}  // namespace

std::u16string logInstanceTypeName(std::uint16_t type) {
  switch (type) {
    case 1: return u"NORMAL";
    case 3: return u"STATISTIC";
    case 4: return u"SESSIONSTAT";
    default: return u"UNDEFINED(" + decimal(type) + u")";
  }
}

NoServerLogInstance::NoServerLogInstance(std::unique_ptr<LogDestination> console, Clock clock)
    : clock_(clock != nullptr ? clock : &systemMillis),
      creationTime_(clock_.load()()),
      console_(orDiscarding(std::move(console))) {}

void NoServerLogInstance::log(LogMessage message, std::u16string_view description, int level,
                              std::u16string_view tag) {
  std::int64_t sequence = nextSequence_.fetch_add(1, std::memory_order_relaxed);
  if (!active_.load(std::memory_order_acquire)) return;
  ThreadNames names = currentThreadNames();
  LogEntry record = LogEntry::borrowing(sequence, clock_.load()(), level, names.threadName,
                                        names.originName, tag, description, std::move(message));
  deliver(record);
}

void NoServerLogInstance::deliver(const LogEntry& record) {
  std::lock_guard<std::recursive_mutex> send(deliveryLock_);
  if (consoleEnabled_) console_->write(record);
  if (fileEnabled_ && file_ != nullptr) file_->write(record);
}

std::int64_t NoServerLogInstance::nextSequenceNumber() const { return nextSequence_.load(); }

bool NoServerLogInstance::active() const { return active_.load(); }

void NoServerLogInstance::setActive(bool active) {
  std::lock_guard<std::recursive_mutex> state(stateLock_);
  active_ = active;
}

std::unique_ptr<LogDestination> NoServerLogInstance::replaceConsoleDestination(
    std::unique_ptr<LogDestination> console) {
  std::lock_guard<std::recursive_mutex> send(deliveryLock_);
  std::unique_ptr<LogDestination> old = std::move(console_);
  console_ = orDiscarding(std::move(console));
  return old;
}

std::unique_ptr<LogDestination> NoServerLogInstance::replaceFileDestination(
    std::unique_ptr<LogDestination> file) {
  std::lock_guard<std::recursive_mutex> send(deliveryLock_);
  file_.swap(file);
  return file;
}

bool NoServerLogInstance::hasFileDestination() const {
  std::lock_guard<std::recursive_mutex> send(deliveryLock_);
  return file_ != nullptr;
}

void NoServerLogInstance::closeConsoleDestination() {
  std::lock_guard<std::recursive_mutex> send(deliveryLock_);
  console_->close();
}

NoServerLogInstance& logInstance() {
  static NoServerLogInstance* const instance = new NoServerLogInstance();
  return *instance;
}

}  // namespace quor
