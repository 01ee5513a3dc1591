// The process-wide diagnostic log: entry points that every area calls with a
// message, a level and a tag. Silent until configured.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/failures.h"

namespace quor {

// Levels; only the low seven bits select the name shown.
inline constexpr int kLevelError = 5;
inline constexpr int kLevelWarning = 10;
inline constexpr int kLevelProblem = 12;
inline constexpr int kLevelInfo = 15;
inline constexpr int kLevelDebug = 20;
inline constexpr int kLevelUnimportant = 100;
// WARNING with bit 128: file-log write failures and settings-attribute reports.
inline constexpr int kLevelWarningFlagged = 138;

// What a record carries as its message: a text, no text ("(null)"), a
// failure (rendered as its exception text), or a text form produced only
// when a layout needs it (which may itself raise).
class LogMessage {
 public:
  LogMessage() = default;  // absent
  LogMessage(std::u16string text);
  LogMessage(std::u16string_view text) : LogMessage(std::u16string(text)) {}
  LogMessage(const char16_t* text);  // nullptr is absent
  // Keeps a copy of the failure's kind, message and trace text.
  LogMessage(const Failure& failure);
  static LogMessage lazy(std::function<std::u16string()> textForm);

  struct Content;

  std::shared_ptr<const Content> content() const { return content_; }

 private:
  std::shared_ptr<const Content> content_;
};

void log(LogMessage message, int level = kLevelInfo, std::u16string_view tag = {});
void logDetail(LogMessage message, std::u16string_view description, int level,
               std::u16string_view tag);
void logThrowable(LogMessage message, std::u16string_view description, int level);

}  // namespace quor
