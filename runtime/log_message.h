// What a log record carries as its message: a text, no text ("(null)"), a
// failure (rendered as its exception text), or a text form produced only
// when a layout needs it. A text the message was given by reference is
// borrowed until the message is copied: a logging call ends before its
// arguments do, so the common path copies no text; a copy owns its text.
// Failures and text forms are shared by all copies.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/failures.h"

namespace quor {

// A failure logged as a message, kept after the failure object itself is gone.
struct LoggedFailure {
  FailureKind kind;
  std::u16string text;           // Failure::text()
  std::u16string exceptionText;  // exceptionText(failure), "\r\n" line ends
};

class LogMessage {
 public:
  LogMessage() = default;  // absent
  LogMessage(std::u16string&& text);  // kept in the message
  // Borrowed: keep such a message only while the text lives (or copy it).
  LogMessage(const std::u16string& text);
  LogMessage(std::u16string_view text);
  LogMessage(const char16_t* text);  // nullptr is absent
  // Takes the failure's text and exception text now, while its trace is known.
  LogMessage(const Failure& failure);
  // textForm runs each time a layout needs the text, possibly on another
  // thread than the caller's and after the call returned (a destination may
  // keep records), so it owns what it reads. A failure it raises is shown in
  // its place.
  static LogMessage lazy(std::function<std::u16string()> textForm);

  LogMessage(const LogMessage& other);
  LogMessage(LogMessage&& other) noexcept;
  LogMessage& operator=(const LogMessage& other);
  LogMessage& operator=(LogMessage&& other) noexcept;

  bool absent() const { return form_ == Form::Absent; }
  // The failure when the message is one, else nullptr.
  const LoggedFailure* failure() const;
  // The text itself when the message is a plain text, else none (absent,
  // failure or lazy): lets a layout read it without a copy.
  std::optional<std::u16string_view> plainText() const;
  // The text form: "(null)" when absent, the failure's text form for a
  // failure, or failureWhileLoggingText when the lazy text form raised.
  std::u16string text() const;

  struct Content;

 private:
  enum class Form : unsigned char { Absent, Borrowed, Owned, Shared };

  void takeText(const LogMessage& other);

  Form form_ = Form::Absent;
  std::u16string_view text_;  // Borrowed: the caller's; Owned: owned_
  std::u16string owned_;
  std::shared_ptr<const Content> content_;  // Shared: a failure or a text form
};

// What is written in place of a text form that raised: the failure's
// exception text, or "OOM" for running out of memory (MemoryExhaustedError,
// or nullptr for the standard library's std::bad_alloc), between star lines.
std::u16string failureWhileLoggingText(const Failure* failure);

}  // namespace quor
