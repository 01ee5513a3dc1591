#include "runtime/log_message.h"

#include <new>
#include <variant>

namespace quor {

struct LogMessage::Content {
  std::variant<LoggedFailure, std::function<std::u16string()>> value;
};

LogMessage::LogMessage(std::u16string&& text) : form_(Form::Owned), owned_(std::move(text)) {
  text_ = owned_;
}

LogMessage::LogMessage(const std::u16string& text) : form_(Form::Borrowed), text_(text) {}

LogMessage::LogMessage(std::u16string_view text) : form_(Form::Borrowed), text_(text) {}

LogMessage::LogMessage(const char16_t* text) {
  if (text == nullptr) return;
  form_ = Form::Borrowed;
  text_ = text;
}

LogMessage::LogMessage(const Failure& failure)
    : form_(Form::Shared),
      content_(std::make_shared<const Content>(
          Content{LoggedFailure{failure.kind(), failure.text(), exceptionText(failure)}})) {}

LogMessage LogMessage::lazy(std::function<std::u16string()> textForm) {
  LogMessage message;
  if (!textForm) return message;
  message.form_ = Form::Shared;
  message.content_ = std::make_shared<const Content>(Content{std::move(textForm)});
  return message;
}

// A copied text is owned: the copy may outlive what the original borrowed.
void LogMessage::takeText(const LogMessage& other) {
  form_ = other.form_;
  content_ = other.content_;
  if (form_ == Form::Borrowed || form_ == Form::Owned) {
    owned_.assign(other.text_);
    text_ = owned_;
    form_ = Form::Owned;
  } else {
    owned_.clear();
    text_ = {};
  }
}

LogMessage::LogMessage(const LogMessage& other) { takeText(other); }

LogMessage::LogMessage(LogMessage&& other) noexcept
    : form_(other.form_), text_(other.text_), content_(std::move(other.content_)) {
  if (form_ == Form::Owned) {
    owned_ = std::move(other.owned_);
    text_ = owned_;
  }
}

LogMessage& LogMessage::operator=(const LogMessage& other) {
  if (this != &other) takeText(other);
  return *this;
}

LogMessage& LogMessage::operator=(LogMessage&& other) noexcept {
  if (this == &other) return *this;
  form_ = other.form_;
  content_ = std::move(other.content_);
  owned_ = std::move(other.owned_);
  text_ = form_ == Form::Owned ? std::u16string_view(owned_) : other.text_;
  return *this;
}

const LoggedFailure* LogMessage::failure() const {
  return content_ != nullptr ? std::get_if<LoggedFailure>(&content_->value) : nullptr;
}

std::optional<std::u16string_view> LogMessage::plainText() const {
  if (form_ == Form::Borrowed || form_ == Form::Owned) return text_;
  return std::nullopt;
}

std::u16string LogMessage::text() const {
  if (form_ == Form::Absent) return u"(null)";
  if (form_ != Form::Shared) return std::u16string(text_);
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
