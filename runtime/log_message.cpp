#include "runtime/log_message.h"

#include <new>
#include <variant>

namespace quor {

struct LogMessage::Content {
  std::variant<std::u16string, LoggedFailure, std::function<std::u16string()>> value;
};

LogMessage::LogMessage(std::u16string text)
    : content_(std::make_shared<const Content>(Content{std::move(text)})) {}

LogMessage::LogMessage(const char16_t* text) {
  if (text != nullptr) content_ = std::make_shared<const Content>(Content{std::u16string(text)});
}

LogMessage::LogMessage(const Failure& failure)
    : content_(std::make_shared<const Content>(
          Content{LoggedFailure{failure.kind(), failure.text(), exceptionText(failure)}})) {}

LogMessage LogMessage::lazy(std::function<std::u16string()> textForm) {
  LogMessage message;
  if (textForm) message.content_ = std::make_shared<const Content>(Content{std::move(textForm)});
  return message;
}

const LoggedFailure* LogMessage::failure() const {
  return content_ != nullptr ? std::get_if<LoggedFailure>(&content_->value) : nullptr;
}

const std::u16string* LogMessage::plainText() const {
  return content_ != nullptr ? std::get_if<std::u16string>(&content_->value) : nullptr;
}

std::u16string LogMessage::text() const {
  if (content_ == nullptr) return u"(null)";
  if (const auto* text = std::get_if<std::u16string>(&content_->value)) return *text;
  if (const auto* failure = std::get_if<LoggedFailure>(&content_->value)) return failure->text;
  const auto& textForm = std::get<std::function<std::u16string()>>(content_->value);
  try {
    return textForm();
  } catch (const Failure& failure) {
    return failureWhileLoggingText(&failure);
  } catch (const std::bad_alloc&) {
    return failureWhileLoggingText(nullptr);
  }
}

std::u16string failureWhileLoggingText(const Failure* failure) {
  std::u16string out = u"\n\n******\nWe got a throwable while logging an object:\n";
  bool outOfMemory =
      failure == nullptr || failure->kind() == FailureKind::MemoryExhausted;
  out += outOfMemory ? std::u16string(u"OOM") : exceptionText(*failure);
  out += u"******\n\n";
  return out;
}

}  // namespace quor
