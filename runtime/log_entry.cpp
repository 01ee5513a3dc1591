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
  auto texts = std::make_unique<OwnedTexts>(
      OwnedTexts{{std::u16string(threadName_), std::u16string(originName_), std::u16string(tag_),
                  std::u16string(description_)}});
  owned_ = std::move(texts);
  viewOwned();
}

void LogEntry::viewOwned() {
  threadName_ = owned_->texts[0];
  originName_ = owned_->texts[1];
  tag_ = owned_->texts[2];
  description_ = owned_->texts[3];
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

// The views stay valid: the owned texts object moves by its pointer, so its
// strings (short ones hold their text inside) stay where they are.
LogEntry::LogEntry(LogEntry&& other) noexcept = default;

LogEntry& LogEntry::operator=(const LogEntry& other) {
  if (this != &other) *this = LogEntry(other);
  return *this;
}

LogEntry& LogEntry::operator=(LogEntry&& other) noexcept = default;

}  // namespace quor
