/*
 * Checks how Windows error codes become exceptions: the code and its system text form the message,
 * and the exception type depends on the raising function. The functions without a code argument
 * read the thread's last error.
 */
#include "win32/os_error.h"

#include <windows.h>

#include "support/expect_raises.h"

namespace quor::win32 {
namespace {

TEST(OsErrorRaising, CarriesTheLastErrorAndTheTrimmedSystemText) {
  std::u16string text = systemMessage(ERROR_ACCESS_DENIED);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), u'\n');
  EXPECT_NE(text.back(), u' ');

  // Set directly before the call, as other system calls in between could replace the value.
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_RAISES(raiseLastError(u"C:\\x"), OsError, u"[5] " + text);
  try {
    SetLastError(ERROR_FILE_NOT_FOUND);
    raiseFileOpenError(u"C:\\missing.txt");
    ADD_FAILURE() << "raiseFileOpenError returned";
  } catch (const FileOpenError& failure) {
    EXPECT_EQ(failure.code(), 2);
    EXPECT_EQ(failure.name(), std::optional<std::u16string>(u"C:\\missing.txt"));
    EXPECT_EQ(failure.kind(), FailureKind::FileOpen);
  }
  SetLastError(ERROR_TIMEOUT);
  EXPECT_RAISES(raiseSystemFailure(), SystemFailure, u"[1460] " + systemMessage(1460));
}

TEST(OsErrorRaising, CodeWithoutSystemTextShowsTheNumber) {
  // 0x2ffff is 196607, a code without system text, so the message falls back to the bare number.
  EXPECT_EQ(systemMessage(0x2ffff), u"");
  EXPECT_RAISES(raiseOsError(0x2ffff), OsError, u"Error 196607");
}

TEST(OsErrorRaising, SystemFailureIsNoIoError) {
  bool caughtAsIo = false;
  try {
    raiseSystemFailure(ERROR_INVALID_HANDLE);
  } catch (const IoError&) {
    caughtAsIo = true;
  } catch (const SystemFailure&) {
  }
  EXPECT_FALSE(caughtAsIo);
}

}  // namespace
}  // namespace quor::win32
