// LogCapture: while alive, the process log is active and every record goes to
// a collecting console destination (file off); the previous destination and
// flags come back when it goes out of scope. Use one per test:
//
//   LogCapture capture;
//   formatMessage(u"{0", {});
//   EXPECT_EQ(capture.lines(), (std::vector<LoggedLine>{
//       {kLevelWarning, u"StringMisc", u"", u"Unmatched brace at 0 in '{0'"}}));
//   EXPECT_EQ(capture.records().at(0).sequenceNumber(), ...);  // whole records
//
// Not for tests that run at once on several threads of the same process.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "formats/charsets.h"
#include "runtime/log_destination.h"
#include "runtime/no_server_log_instance.h"

namespace quor::testing {

// The parts of a record a test usually asserts. message is the text form:
// "(null)" when absent, Failure::text() for a failure.
struct LoggedLine {
  int level;
  std::u16string tag;
  std::u16string description;
  std::u16string message;

  friend bool operator==(const LoggedLine&, const LoggedLine&) = default;
  friend void PrintTo(const LoggedLine& line, std::ostream* os) {
    *os << "{" << line.level << ", \"" << encodeUtf8String(line.tag) << "\", \""
        << encodeUtf8String(line.description) << "\", \""
        << encodeUtf8String(line.message) << "\"}";
  }
};

// Keeps every record written to it, with its message text taken at write
// time (a lazy text form may refer to what is gone later); the records
// outlive the destination.
class CollectingDestination final : public LogDestination {
 public:
  struct Store {
    std::mutex lock;
    std::vector<LogEntry> records;
    std::vector<std::u16string> messageTexts;
    int closes = 0;
  };

  explicit CollectingDestination(std::shared_ptr<Store> store) : store_(std::move(store)) {}
  void write(const LogEntry& record) override {
    std::u16string text = record.messageText();
    std::lock_guard<std::mutex> hold(store_->lock);
    store_->records.push_back(record);
    store_->messageTexts.push_back(std::move(text));
  }
  void close() override {
    std::lock_guard<std::mutex> hold(store_->lock);
    ++store_->closes;
  }

 private:
  std::shared_ptr<Store> store_;
};

class LogCapture {
 public:
  explicit LogCapture(NoServerLogInstance& instance = logInstance())
      : instance_(instance),
        wasActive_(instance.active()),
        consoleWasEnabled_(instance.consoleEnabled()),
        fileWasEnabled_(instance.fileEnabled()) {
    previous_ = instance_.replaceConsoleDestination(
        std::make_unique<CollectingDestination>(store_));
    instance_.setConsoleEnabled(true);
    instance_.setFileEnabled(false);
    instance_.setActive(true);
  }
  ~LogCapture() {
    instance_.setActive(wasActive_);
    instance_.setFileEnabled(fileWasEnabled_);
    instance_.setConsoleEnabled(consoleWasEnabled_);
    instance_.replaceConsoleDestination(std::move(previous_));
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogEntry> records() const {
    std::lock_guard<std::mutex> hold(store_->lock);
    return store_->records;
  }
  std::vector<LoggedLine> lines() const {
    std::lock_guard<std::mutex> hold(store_->lock);
    std::vector<LoggedLine> out;
    for (std::size_t i = 0; i < store_->records.size(); ++i) {
      const LogEntry& record = store_->records[i];
      out.push_back({record.level(), std::u16string(record.tag()),
                     std::u16string(record.description()), store_->messageTexts[i]});
    }
    return out;
  }
  void clear() {
    std::lock_guard<std::mutex> hold(store_->lock);
    store_->records.clear();
    store_->messageTexts.clear();
  }

 private:
  NoServerLogInstance& instance_;
  const bool wasActive_;
  const bool consoleWasEnabled_;
  const bool fileWasEnabled_;
  std::shared_ptr<CollectingDestination::Store> store_ =
      std::make_shared<CollectingDestination::Store>();
  std::unique_ptr<LogDestination> previous_;
};

}  // namespace quor::testing
