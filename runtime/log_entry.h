// One log record (`LogEntry`): made by the log instance for each delivered
// call, immutable afterwards, handed by reference to every destination. The
// instance's records borrow the caller's texts for their one delivery; a
// copy (a destination that keeps records) owns its texts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/log_message.h"

namespace quor {

class LogEntry {
 public:
  // Owns its texts. Tag, thread and origin names are cut at their first
  // line feed.
  LogEntry(std::int64_t sequenceNumber, std::int64_t time, int level,
           std::u16string_view threadName, std::u16string_view originName,
           std::u16string_view tag, std::u16string description, LogMessage message);
  // Refers to the texts (and whatever the message borrows) while they live:
  // for a record that is delivered and dropped within the logging call.
  static LogEntry borrowing(std::int64_t sequenceNumber, std::int64_t time, int level,
                            std::u16string_view threadName, std::u16string_view originName,
                            std::u16string_view tag, std::u16string_view description,
                            LogMessage&& message);

  LogEntry(const LogEntry& other);
  LogEntry(LogEntry&& other) noexcept;
  LogEntry& operator=(const LogEntry& other);
  LogEntry& operator=(LogEntry&& other) noexcept;

  std::int64_t sequenceNumber() const { return sequenceNumber_; }
  // Milliseconds since 1970-01-01 UTC.
  std::int64_t time() const { return time_; }
  int level() const { return level_; }
  std::u16string_view threadName() const { return threadName_; }
  std::u16string_view originName() const { return originName_; }
  std::u16string_view tag() const { return tag_; }
  std::u16string_view description() const { return description_; }
  const LogMessage& message() const { return message_; }
  // The message itself when it is a failure, else nullptr.
  const LoggedFailure* exception() const { return message_.failure(); }
  // The message's text form (see LogMessage::text).
  std::u16string messageText() const { return message_.text(); }

 private:
  LogEntry(std::int64_t sequenceNumber, std::int64_t time, int level, LogMessage&& message);
  // Copies the viewed texts into owned_ and views those.
  void own();
  void viewOwned();

  std::int64_t sequenceNumber_;
  std::int64_t time_;
  int level_;
  std::u16string_view threadName_;
  std::u16string_view originName_;
  std::u16string_view tag_;
  std::u16string_view description_;
  // Thread, origin, tag and description of a record that owns its texts;
  // none for a borrowing one, which so costs no string to make or destroy.
  struct OwnedTexts {
    std::u16string texts[4];
  };
  std::unique_ptr<OwnedTexts> owned_;
  LogMessage message_;
};

// The text before the first line feed.
std::u16string_view cutAtLineBreak(std::u16string_view text);

}  // namespace quor
