// The failure kinds: every error travels as one of these exceptions, caught
// by family (IoError, FormatError, IndexError) and never by accident.
// A failure owns its message and the stack trace captured when it was made.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quor {

// Kind numbers as the failure table pins them; the kind name is
// "quorvella.J2C" + number.
enum class FailureKind : int {
  FileOpen = 11,
  Os = 12,
  MemoryExhausted = 89,
  Internal = 90,
  Trap = 91,
  Arithmetic = 95,
  ArrayStore = 96,
  Cast = 97,
  IllegalArgument = 98,
  IllegalMonitorState = 99,
  IllegalThreadState = 100,
  NegativeSize = 101,
  NullReference = 102,
  Runtime = 104,
  NoSuchElement = 105,
  Assertion = 106,
  System = 107,
  Io = 114,
  UnsupportedCharset = 115,
  Index = 116,
  TextIndex = 117,
  EndOfData = 118,
  Format = 119,
};

// Return addresses, innermost first, as plain numbers.
using StackTrace = std::vector<std::uint64_t>;

class Failure : public std::exception {
 public:
  FailureKind kind() const { return kind_; }
  std::u16string kindName() const;
  // Absent and empty messages print the same; both are kept apart for callers.
  bool hasMessage() const { return message_.has_value(); }
  const std::u16string& message() const;
  // Absent when no stack could be walked when the failure was made.
  const std::optional<StackTrace>& stackTrace() const { return trace_; }
  // The text form: kind name, then ": " + message when there is one.
  virtual std::u16string text() const;
  // UTF-8 of text(), for std::exception users.
  const char* what() const noexcept override;

 protected:
  Failure(FailureKind kind, std::optional<std::u16string> message);

 private:
  FailureKind kind_;
  std::optional<std::u16string> message_;
  std::optional<StackTrace> trace_;
  mutable std::string what_;
};

// The error family (kinds 89, 90, 91): not caught by ordinary handlers.
class FatalError : public Failure {
 protected:
  using Failure::Failure;
};

// Every other kind: what ordinary handlers catch.
class QuorException : public Failure {
 protected:
  using Failure::Failure;
};

#define QUOR_FAILURE_KIND(Name, Base, Kind)                                    \
  class Name : public Base {                                                   \
   public:                                                                     \
    explicit Name(std::optional<std::u16string> message = std::nullopt)        \
        : Base(FailureKind::Kind, std::move(message)) {}                       \
                                                                               \
   protected:                                                                  \
    Name(FailureKind kind, std::optional<std::u16string> message)              \
        : Base(kind, std::move(message)) {}                                    \
  }

QUOR_FAILURE_KIND(MemoryExhaustedError, FatalError, MemoryExhausted);
QUOR_FAILURE_KIND(InternalError, FatalError, Internal);
QUOR_FAILURE_KIND(TrapError, FatalError, Trap);
QUOR_FAILURE_KIND(ArithmeticError, QuorException, Arithmetic);
QUOR_FAILURE_KIND(ArrayStoreError, QuorException, ArrayStore);
QUOR_FAILURE_KIND(CastError, QuorException, Cast);
QUOR_FAILURE_KIND(IllegalArgumentError, QuorException, IllegalArgument);
QUOR_FAILURE_KIND(IllegalMonitorStateError, QuorException, IllegalMonitorState);
QUOR_FAILURE_KIND(IllegalThreadStateError, QuorException, IllegalThreadState);
QUOR_FAILURE_KIND(NegativeSizeError, QuorException, NegativeSize);
QUOR_FAILURE_KIND(NullReferenceError, QuorException, NullReference);
QUOR_FAILURE_KIND(RuntimeFailure, QuorException, Runtime);
QUOR_FAILURE_KIND(NoSuchElementError, QuorException, NoSuchElement);
QUOR_FAILURE_KIND(AssertionFailure, QuorException, Assertion);
QUOR_FAILURE_KIND(IoError, QuorException, Io);
QUOR_FAILURE_KIND(UnsupportedCharsetError, IoError, UnsupportedCharset);
QUOR_FAILURE_KIND(IndexError, QuorException, Index);
QUOR_FAILURE_KIND(TextIndexError, IndexError, TextIndex);

#undef QUOR_FAILURE_KIND

// Malformed input. The text form is location + ": " + message, or the
// message alone when there is no location; the kind name is not shown.
class FormatError : public QuorException {
 public:
  explicit FormatError(std::u16string message,
                       std::optional<std::u16string> location = std::nullopt)
      : FormatError(FailureKind::Format, std::move(message), std::move(location)) {}
  const std::optional<std::u16string>& location() const { return location_; }
  std::u16string text() const override;

 protected:
  FormatError(FailureKind kind, std::u16string message,
              std::optional<std::u16string> location);

 private:
  std::optional<std::u16string> location_;
};

class EndOfDataError : public FormatError {
 public:
  explicit EndOfDataError(std::u16string message,
                          std::optional<std::u16string> location = std::nullopt)
      : FormatError(FailureKind::EndOfData, std::move(message), std::move(location)) {}
};

// Code of a system call's failure when there is none (shows the text alone).
inline constexpr std::int64_t kNoSystemCode = -1;

// The system's message for a code, formatted with or without a name:
// "[5] Access denied.", "Error 5", "name: [5] Access denied.", "name: error 5";
// code kNoSystemCode shows the text alone. systemText is already trimmed.
std::u16string formatSystemError(const std::optional<std::u16string>& name,
                                 std::int64_t code, const std::u16string& systemText);

// A failed system call. The message never contains the name (a path or an
// operation): callers that build user messages take it from name().
class OsError : public IoError {
 public:
  OsError(std::int64_t code, std::u16string systemText,
          std::optional<std::u16string> name = std::nullopt)
      : OsError(FailureKind::Os, code, std::move(systemText), std::move(name)) {}
  std::int64_t code() const { return code_; }
  const std::u16string& systemText() const { return systemText_; }
  const std::optional<std::u16string>& name() const { return name_; }

 protected:
  OsError(FailureKind kind, std::int64_t code, std::u16string systemText,
          std::optional<std::u16string> name);

 private:
  std::int64_t code_;
  std::u16string systemText_;
  std::optional<std::u16string> name_;
};

// A file stream that cannot be opened; name() is the path.
class FileOpenError : public OsError {
 public:
  FileOpenError(std::int64_t code, std::u16string systemText, std::u16string path)
      : OsError(FailureKind::FileOpen, code, std::move(systemText), std::move(path)) {}
};

// Failed dialog, message-sending, mutex, wait, environment and OS-version
// calls: outside the IoError family.
class SystemFailure : public QuorException {
 public:
  SystemFailure(std::int64_t code, std::u16string systemText);
  std::int64_t code() const { return code_; }
  const std::u16string& systemText() const { return systemText_; }

 private:
  std::int64_t code_;
  std::u16string systemText_;
};

// How a new failure gets its stack trace; absent until the platform layer
// installs a frame walker, so failures then print "(No stacktrace available)".
using StackCapture = std::optional<StackTrace> (*)();
void setStackCapture(StackCapture capture);

// How exceptionText names a code address; until the platform layer installs
// its module lookup, "0x" + hexadecimal address.
using LocationResolver = std::u16string (*)(std::uint64_t address);
void setLocationResolver(LocationResolver resolver);

// The one out-of-memory failure, "Out of memory!": made by the first call,
// which start-up makes, as none can be made once memory has run out.
// Reported by reference, never copied.
const MemoryExhaustedError& outOfMemoryFailure();

// Hands report the failure an escaped exception stands for: a Failure
// itself, outOfMemoryFailure for std::bad_alloc, a RuntimeFailure with the
// text of any other std::exception, an InternalError for anything else.
void reportEscapedFailure(const std::exception_ptr& escaped,
                          const std::function<void(const Failure&)>& report);

// Kind name and message, one "\tat " line per non-zero trace address, the
// empty- or missing-trace line and the deobfuscation line; "\r\n" line ends.
std::u16string exceptionText(const Failure& failure);

}  // namespace quor
