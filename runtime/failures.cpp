#include "runtime/failures.h"

#include <atomic>
#include <new>

#include "formats/charsets.h"
#include "runtime/text.h"

namespace quor {

namespace {

std::atomic<StackCapture> stackCapture{nullptr};

std::u16string rawLocation(std::uint64_t address) { return u"0x" + hex64(address); }

std::atomic<LocationResolver> locationResolver{&rawLocation};

const std::u16string kEmptyText;

}  // namespace

void setStackCapture(StackCapture capture) { stackCapture = capture; }

void setLocationResolver(LocationResolver resolver) {
  locationResolver = resolver != nullptr ? resolver : &rawLocation;
}

Failure::Failure(FailureKind kind, std::optional<std::u16string> message)
    : kind_(kind), message_(std::move(message)) {
  if (StackCapture capture = stackCapture.load()) trace_ = capture();
}

std::u16string Failure::kindName() const {
  return u"quorvella.J2C" + decimal(static_cast<int>(kind_));
}

const std::u16string& Failure::message() const {
  return message_ ? *message_ : kEmptyText;
}

std::u16string Failure::text() const {
  std::u16string out = kindName();
  if (message_ && !message_->empty()) out += u": " + *message_;
  return out;
}

const char* Failure::what() const noexcept {
  try {
    if (what_.empty()) what_ = encodeUtf8String(text());
    return what_.c_str();
  } catch (...) {
    return "quorvella failure";
  }
}

FormatError::FormatError(FailureKind kind, std::u16string message,
                         std::optional<std::u16string> location)
    : QuorException(kind, std::move(message)), location_(std::move(location)) {}

std::u16string FormatError::text() const {
  return location_ ? *location_ + u": " + message() : message();
}

std::u16string formatSystemError(const std::optional<std::u16string>& name,
                                 std::int64_t code, const std::u16string& systemText) {
  std::u16string out = name ? *name + u": " : u"";
  if (code == kNoSystemCode) return out + systemText;
  if (systemText.empty()) return out + (name ? u"error " : u"Error ") + decimal(code);
  return out + u"[" + decimal(code) + u"] " + systemText;
}

OsError::OsError(FailureKind kind, std::int64_t code, std::u16string systemText,
                 std::optional<std::u16string> name)
    : IoError(kind, formatSystemError(std::nullopt, code, systemText)),
      code_(code),
      systemText_(std::move(systemText)),
      name_(std::move(name)) {}

SystemFailure::SystemFailure(std::int64_t code, std::u16string systemText)
    : QuorException(FailureKind::System, formatSystemError(std::nullopt, code, systemText)),
      code_(code),
      systemText_(std::move(systemText)) {}

const MemoryExhaustedError& outOfMemoryFailure() {
  static const MemoryExhaustedError* const made = new MemoryExhaustedError(u"Out of memory!");
  return *made;
}

void reportEscapedFailure(const std::exception_ptr& escaped,
                          const std::function<void(const Failure&)>& report) {
  if (!escaped) {
    report(InternalError());
    return;
  }
  try {
    std::rethrow_exception(escaped);
  } catch (const Failure& failure) {
    report(failure);
  } catch (const std::bad_alloc&) {
    report(outOfMemoryFailure());
  } catch (const std::exception& other) {
    report(RuntimeFailure(decodeUtf8(other.what())));
  } catch (...) {
    report(InternalError());
  }
}

std::u16string exceptionText(const Failure& failure) {
  std::u16string out = failure.kindName();
  if (failure.hasMessage() && !failure.message().empty()) out += u": " + failure.message();
  out += u"\r\n";
  const auto& trace = failure.stackTrace();
  if (!trace) {
    out += u"\t(No stacktrace available)\r\n";
  } else if (trace->empty()) {
    out += u"\t(Empty stacktrace)\r\n";
  } else {
    LocationResolver resolve = locationResolver.load();
    for (std::uint64_t address : *trace) {
      if (address != 0) out += u"\tat " + resolve(address) + u"\r\n";
    }
  }
  out += u"(Deobfuscation file: win32_i386_ansi:setupwincore-1103300.j2cmap)\r\n";
  return out;
}

}  // namespace quor
