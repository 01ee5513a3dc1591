#include "runtime/log_entry.h"

namespace quor {

std::u16string_view cutAtLineBreak(std::u16string_view text) {
  return text.substr(0, text.find(u'\n'));
}

LogEntry::LogEntry(std::int64_t sequenceNumber, std::int64_t time, int level,
                   std::u16string_view threadName, std::u16string_view originName,
                   std::u16string_view tag, std::u16string description, LogMessage message)
    : sequenceNumber_(sequenceNumber),
      time_(time),
      level_(level),
      threadName_(cutAtLineBreak(threadName)),
      originName_(cutAtLineBreak(originName)),
      tag_(cutAtLineBreak(tag)),
      description_(std::move(description)),
      message_(std::move(message)) {}

}  // namespace quor
