#include "runtime/log_entry.h"

namespace quor {

std::u16string_view cutAtLineBreak(std::u16string_view text) {
  return text.substr(0, text.find(u'\n'));
}

LogEntry::LogEntry(std::int64_t sequenceNumber, std::int64_t time, int level, LogMessage&& message)
    : sequenceNumber_(sequenceNumber), time_(time), level_(level), message_(std::move(message)) {}

LogEntry::LogEntry(std::int64_t sequenceNumber, std::int64_t time, int level,
                   std::u16string_view threadName, std::u16string_view originName,
                   std::u16string_view tag, std::u16string description, LogMessage message)
    : LogEntry(sequenceNumber, time, level, std::move(message)) {
  threadName_ = cutAtLineBreak(threadName);
  originName_ = cutAtLineBreak(originName);
  tag_ = cutAtLineBreak(tag);
  description_ = description;
  own();
}

LogEntry LogEntry::borrowing(std::int64_t sequenceNumber, std::int64_t time, int level,
                             std::u16string_view threadName, std::u16string_view originName,
                             std::u16string_view tag, std::u16string_view description,
                             LogMessage&& message) {
  LogEntry record(sequenceNumber, time, level, std::move(message));
  record.threadName_ = cutAtLineBreak(threadName);
  record.originName_ = cutAtLineBreak(originName);
  record.tag_ = cutAtLineBreak(tag);
  record.description_ = description;
  return record;
}

void LogEntry::own() {
  std::u16string texts[4] = {std::u16string(threadName_), std::u16string(originName_),
                             std::u16string(tag_), std::u16string(description_)};
  for (int i = 0; i < 4; ++i) owned_[i] = std::move(texts[i]);
  owning_ = true;
  viewOwned();
}

void LogEntry::viewOwned() {
  threadName_ = owned_[0];
  originName_ = owned_[1];
  tag_ = owned_[2];
  description_ = owned_[3];
}

LogEntry::LogEntry(const LogEntry& other)
    : sequenceNumber_(other.sequenceNumber_),
      time_(other.time_),
      level_(other.level_),
      threadName_(other.threadName_),
      originName_(other.originName_),
      tag_(other.tag_),
      description_(other.description_),
      message_(other.message_) {
  own();
}

LogEntry::LogEntry(LogEntry&& other) noexcept
    : sequenceNumber_(other.sequenceNumber_),
      time_(other.time_),
      level_(other.level_),
      threadName_(other.threadName_),
      originName_(other.originName_),
      tag_(other.tag_),
      description_(other.description_),
      owning_(other.owning_),
      message_(std::move(other.message_)) {
  if (!owning_) return;
  for (int i = 0; i < 4; ++i) owned_[i] = std::move(other.owned_[i]);
  viewOwned();
}

LogEntry& LogEntry::operator=(const LogEntry& other) {
  if (this != &other) *this = LogEntry(other);
  return *this;
}

LogEntry& LogEntry::operator=(LogEntry&& other) noexcept {
  if (this == &other) return *this;
  sequenceNumber_ = other.sequenceNumber_;
  time_ = other.time_;
  level_ = other.level_;
  threadName_ = other.threadName_;
  originName_ = other.originName_;
  tag_ = other.tag_;
  description_ = other.description_;
  owning_ = other.owning_;
  message_ = std::move(other.message_);
  if (owning_) {
    for (int i = 0; i < 4; ++i) owned_[i] = std::move(other.owned_[i]);
    viewOwned();
  }
  return *this;
}

}  // namespace quor
