#include "runtime/log.h"

// Placeholder until the log instance lands: records are not delivered.
namespace quor {

struct LogMessage::Content {};

LogMessage::LogMessage(std::u16string) {}
LogMessage::LogMessage(const char16_t*) {}
LogMessage::LogMessage(const Failure&) {}
LogMessage LogMessage::lazy(std::function<std::u16string()>) { return {}; }

void log(LogMessage, int, std::u16string_view) {}
void logDetail(LogMessage, std::u16string_view, int, std::u16string_view) {}
void logThrowable(LogMessage, std::u16string_view, int) {}

}  // namespace quor
