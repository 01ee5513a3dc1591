#include "runtime/failures.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "support/expect_raises.h"

namespace quor {
namespace {

using testing::utf8;

TEST(Failures, KindNamesAndFamilies) {
  EXPECT_EQ(utf8(EndOfDataError(u"x").kindName()), "quorvella.J2C118");
  EXPECT_EQ(utf8(FileOpenError(2, u"Not found.", u"C:\\a").kindName()), "quorvella.J2C11");
  // Families are caught as such.
  EXPECT_RAISES(throw EndOfDataError(u"eod"), FormatError, u"eod");
  EXPECT_RAISES(throw FileOpenError(5, u"Access denied.", u"C:\\a"), IoError,
                u"[5] Access denied.");
  EXPECT_RAISES(throw UnsupportedCharsetError(u"KOI8"), IoError, u"KOI8");
  EXPECT_RAISES(throw TextIndexError(u"t"), IndexError, u"t");
  bool ordinary = false;
  try {
    throw MemoryExhaustedError(u"Out of memory!");
  } catch (const QuorException&) {
    ordinary = true;
  } catch (const FatalError&) {
  }
  EXPECT_FALSE(ordinary);
}

// What escapes a handler as any C++ exception is reported as a failure; the
// out-of-memory one is the instance made at start-up, never a new one.
TEST(Failures, EscapedExceptionsAsFailures) {
  const MemoryExhaustedError& outOfMemory = outOfMemoryFailure();
  EXPECT_EQ(&outOfMemoryFailure(), &outOfMemory);
  EXPECT_EQ(utf8(outOfMemory.text()), "quorvella.J2C89: Out of memory!");
  struct Case {
    const char* what;
    std::exception_ptr escaped;
    std::string text;
  };
  const Case cases[] = {
      {"a failure", std::make_exception_ptr(IoError(u"io")), "quorvella.J2C114: io"},
      {"std::bad_alloc", std::make_exception_ptr(std::bad_alloc()), "quorvella.J2C89: Out of memory!"},
      {"another std::exception", std::make_exception_ptr(std::length_error("too long")),
       "quorvella.J2C104: too long"},
      {"not an exception", std::make_exception_ptr(7), "quorvella.J2C90"},
      {"nothing", nullptr, "quorvella.J2C90"},
  };
  for (const Case& test : cases) {
    std::string reported;
    const Failure* seen = nullptr;
    reportEscapedFailure(test.escaped, [&](const Failure& failure) {
      reported = utf8(failure.text());
      seen = &failure;
    });
    EXPECT_EQ(reported, test.text) << test.what;
    if (std::string(test.what) == "std::bad_alloc") {
      EXPECT_EQ(seen, &outOfMemory);
    }
  }
}

TEST(Failures, TextForms) {
  EXPECT_EQ(utf8(AssertionFailure().text()), "quorvella.J2C106");
  EXPECT_EQ(utf8(AssertionFailure(u"").text()), "quorvella.J2C106");
  EXPECT_EQ(utf8(RuntimeFailure(u"boom").text()), "quorvella.J2C104: boom");
  EXPECT_EQ(utf8(FormatError(u"bad", u"line 3").text()), "line 3: bad");
  EXPECT_EQ(utf8(EndOfDataError(u"short").text()), "short");
}

TEST(Failures, SystemErrorForms) {
  struct Case {
    std::optional<std::u16string> name;
    std::int64_t code;
    std::u16string text;
    const char* expected;
  } cases[] = {
      {std::nullopt, 5, u"Access is denied.", "[5] Access is denied."},
      {std::nullopt, 1234, u"", "Error 1234"},
      {u"C:\\x", 5, u"Access is denied.", "C:\\x: [5] Access is denied."},
      {u"C:\\x", 1234, u"", "C:\\x: error 1234"},
      {std::nullopt, kNoSystemCode, u"No code", "No code"},
      {u"op", kNoSystemCode, u"No code", "op: No code"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8(formatSystemError(c.name, c.code, c.text)), c.expected);
  }
  // The path stays out of the message and in its own field.
  OsError error(2, u"The system cannot find the file specified.", u"C:\\gone");
  EXPECT_EQ(utf8(error.message()), "[2] The system cannot find the file specified.");
  EXPECT_EQ(utf8(*error.name()), "C:\\gone");
}

std::optional<StackTrace> twoFrames() { return StackTrace{0x401000, 0, 0x401234}; }
std::optional<StackTrace> noFrames() { return StackTrace{}; }

TEST(Failures, ExceptionText) {
  EXPECT_EQ(utf8(exceptionText(RuntimeFailure(u"boom"))),
            "quorvella.J2C104: boom\r\n\t(No stacktrace available)\r\n"
            "(Deobfuscation file: win32_i386_ansi:setupwincore-1103300.j2cmap)\r\n");
  setStackCapture(&noFrames);
  EXPECT_EQ(utf8(exceptionText(AssertionFailure())),
            "quorvella.J2C106\r\n\t(Empty stacktrace)\r\n"
            "(Deobfuscation file: win32_i386_ansi:setupwincore-1103300.j2cmap)\r\n");
  setStackCapture(&twoFrames);
  EXPECT_EQ(utf8(exceptionText(AssertionFailure())),
            "quorvella.J2C106\r\n\tat 0x401000\r\n\tat 0x401234\r\n"
            "(Deobfuscation file: win32_i386_ansi:setupwincore-1103300.j2cmap)\r\n");
  setStackCapture(nullptr);
}

}  // namespace
}  // namespace quor
