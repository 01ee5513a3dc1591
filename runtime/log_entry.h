// One log record (`LogEntry`): made by the log instance for each delivered
// call, immutable afterwards, handed by reference to every destination.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/log_message.h"

namespace quor {

class LogEntry {
 public:
  // Tag, thread and origin names are cut at their first line feed.
  LogEntry(std::int64_t sequenceNumber, std::int64_t time, int level,
           std::u16string_view threadName, std::u16string_view originName,
           std::u16string_view tag, std::u16string description, LogMessage message);

  std::int64_t sequenceNumber() const { return sequenceNumber_; }
  // Milliseconds since 1970-01-01 UTC.
  std::int64_t time() const { return time_; }
  int level() const { return level_; }
  const std::u16string& threadName() const { return threadName_; }
  const std::u16string& originName() const { return originName_; }
  const std::u16string& tag() const { return tag_; }
  const std::u16string& description() const { return description_; }
  const LogMessage& message() const { return message_; }
  // The message itself when it is a failure, else nullptr.
  const LoggedFailure* exception() const { return message_.failure(); }
  // The message's text form (see LogMessage::text).
  std::u16string messageText() const { return message_.text(); }

 private:
  std::int64_t sequenceNumber_;
  std::int64_t time_;
  int level_;
  std::u16string threadName_;
  std::u16string originName_;
  std::u16string tag_;
  std::u16string description_;
  LogMessage message_;
};

// The text before the first line feed.
std::u16string_view cutAtLineBreak(std::u16string_view text);

}  // namespace quor
