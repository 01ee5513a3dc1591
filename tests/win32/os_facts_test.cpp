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
  EXPECT_GE(version.majorVersion, 5u);
  EXPECT_FALSE(osName(version).empty());
#ifdef _WIN64
  EXPECT_FALSE(isWow64());
#endif
  SYSTEM_INFO native;
  GetNativeSystemInfo(&native);
  EXPECT_EQ(version.processorArchitecture, native.wProcessorArchitecture);
}

// Old systems cannot be shown under Wine, so the table is checked on made-up
// versions through the overload that takes the start-up WOW64 answer.
TEST(OsFacts, NameTable) {
  struct Case {
    std::uint32_t major, minor;
    std::uint8_t productType;
    std::uint16_t architecture;
    bool wow64;
    std::u16string name;
  };
  const Case cases[] = {
      {6, 0, 1, 0, true, u"Windows Vista"},
      {6, 0, 3, 0, false, u"Windows Server Longhorn"},
      {6, 1, 1, 0, true, u"Windows 7 64"},
      {6, 1, 1, 9, false, u"Windows 7"},
      {6, 1, 2, 9, true, u"Windows Server 2008 R2"},
      {6, 2, 1, 0, false, u"Unknown Windows"},
      {5, 0, 1, 0, false, u"Windows 2000"},
      {5, 1, 1, 0, false, u"Windows XP"},
      {5, 2, 1, 9, false, u"Windows XP Professional x64"},
      {5, 2, 1, 0, false, u"Windows Server 2003"},
      {5, 2, 3, 9, false, u"Windows Server 2003"},
      {5, 3, 1, 0, false, u"Unknown Windows"},
      {4, 0, 1, 0, false, u"Windows NT"},
      {3, 51, 1, 0, false, u"Windows NT"},
      {10, 0, 1, 9, true, u"Unknown Windows"},
  };
  for (const Case& c : cases) {
    OsVersion version;
    version.majorVersion = c.major;
    version.minorVersion = c.minor;
    version.productType = c.productType;
    version.processorArchitecture = c.architecture;
    EXPECT_EQ(utf8(osName(version, c.wow64)), utf8(c.name)) << c.major << "." << c.minor;
  }
}

TEST(OsFacts, ServerOrXpX64LogsItsDecidingValues) {
  LogCapture capture;
  OsVersion version;
  version.majorVersion = 5;
  version.minorVersion = 2;
  version.productType = 1;
  version.processorArchitecture = 9;
  osName(version, false);
  EXPECT_EQ(capture.lines(),
            (std::vector<LoggedLine>{{kLevelInfo, u"platwin", u"",
                                      u"ver.wProductType=1, ver.wProcessorArchitecture=9"}}));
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
