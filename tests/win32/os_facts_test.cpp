#include "win32/os_facts.h"

#include <windows.h>

#include "support/expect_raises.h"
#include "runtime/log_levels.h"
#include "support/log_capture.h"

namespace quor::win32 {
namespace {

using quor::testing::LoggedLine;
using quor::testing::LogCapture;
using quor::testing::utf8;

TEST(OsFacts, VersionAndNameOfThisSystem) {
  OsVersion version = osVersion();
  EXPECT_EQ(version.structureSize, sizeof(OSVERSIONINFOEXW));
  // This test program declares no system after Windows 7 in a manifest, so
  // the shimmed call stops at 6.2; the real version may go further.
  EXPECT_NE(utf8(osName(version)), "Unknown Windows");
  EXPECT_GE(version.majorVersion, 5u);
  EXPECT_FALSE(osName(version).empty());
#ifdef _WIN64
  EXPECT_FALSE(isWow64());
#endif
  SYSTEM_INFO native;
  GetNativeSystemInfo(&native);
  EXPECT_EQ(version.processorArchitecture, native.wProcessorArchitecture);
}

TEST(OsFacts, ExpandsAndReadsTheEnvironment) {
  SetEnvironmentVariableW(L"QUOR_SHORT", L"v");
  std::u16string longValue(100, u'x');
  SetEnvironmentVariableW(L"QUOR_LONG", reinterpret_cast<const wchar_t*>(longValue.c_str()));
  EXPECT_EQ(utf8(*environmentVariable(u"QUOR_SHORT")), "v");
  EXPECT_EQ(utf8(*environmentVariable(u"QUOR_LONG")), utf8(longValue));
  EXPECT_FALSE(environmentVariable(u"QUOR_UNSET_VARIABLE").has_value());

  EXPECT_EQ(utf8(expandEnvironment(u"no references")), "no references");
  EXPECT_EQ(utf8(expandEnvironment(u"")), "");
  EXPECT_EQ(utf8(expandEnvironment(u"[%QUOR_SHORT%]")), "[v]");
  EXPECT_EQ(utf8(expandEnvironment(u"%QUOR_LONG%")), utf8(longValue));
  EXPECT_EQ(utf8(expandEnvironment(u"%QUOR_UNSET_VARIABLE%")), "%QUOR_UNSET_VARIABLE%");
  SetEnvironmentVariableW(L"QUOR_SHORT", nullptr);
  SetEnvironmentVariableW(L"QUOR_LONG", nullptr);
}

TEST(OsFacts, InitPlatformLogsItsLine) {
  LogCapture capture;
  initPlatform();
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, kLevelInfo);
  EXPECT_EQ(utf8(lines[0].tag), "platwin");
  std::string text = utf8(lines[0].message);
  std::string charset = std::to_string(GetACP());
  std::string language = std::to_string(static_cast<std::int16_t>(GetUserDefaultLangID()));
  EXPECT_EQ(text, "Windows library intialized. Ansi charset:" + charset + ". User language: " +
                      language + ". Os:" + utf8(osName(platformVersion())));
}

}  // namespace
}  // namespace quor::win32
