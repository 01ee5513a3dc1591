#include "win32/portable/os_name.h"

#include <gtest/gtest.h>

#include "runtime/log_levels.h"
#include "support/expect_raises.h"
#include "support/log_capture.h"

namespace quor {
namespace {

using quor::testing::LoggedLine;
using quor::testing::LogCapture;
using quor::testing::utf8;

// Most systems here cannot be shown under Wine: the table is checked on
// made-up versions.
TEST(OsName, Table) {
  struct Case {
    std::uint32_t major, minor, build;
    std::uint8_t productType;
    std::uint16_t architecture;
    bool wow64;
    const char* name;
  };
  const Case cases[] = {
      {3, 51, 0, 1, 0, false, "Windows NT"},
      {4, 0, 0, 1, 0, false, "Windows NT"},
      {5, 0, 0, 1, 0, false, "Windows 2000"},
      {5, 1, 0, 1, 0, true, "Windows XP"},
      {5, 2, 0, 1, 9, false, "Windows XP Professional x64"},
      {5, 2, 0, 1, 0, false, "Windows Server 2003"},
      {5, 2, 0, 3, 9, false, "Windows Server 2003"},
      {5, 3, 0, 1, 0, false, "Unknown Windows"},
      {6, 0, 6002, 1, 0, true, "Windows Vista"},
      {6, 0, 6002, 3, 0, false, "Windows Server Longhorn"},
      {6, 1, 7601, 1, 0, true, "Windows 7 64"},
      {6, 1, 7601, 1, 9, false, "Windows 7"},
      {6, 1, 7601, 2, 9, true, "Windows Server 2008 R2"},
      {6, 2, 9200, 1, 9, false, "Windows 8"},
      {6, 2, 9200, 1, 9, true, "Windows 8 64"},
      {6, 2, 9200, 3, 9, true, "Windows Server 2012"},
      {6, 3, 9600, 1, 0, false, "Windows 8.1"},
      {6, 3, 9600, 1, 9, true, "Windows 8.1 64"},
      {6, 3, 9600, 2, 9, true, "Windows Server 2012 R2"},
      {6, 4, 9841, 1, 9, false, "Unknown Windows"},
      {10, 0, 10240, 1, 9, false, "Windows 10"},
      {10, 0, 21999, 1, 9, true, "Windows 10 64"},
      {10, 0, 22000, 1, 9, false, "Windows 11"},
      {10, 0, 26100, 1, 9, true, "Windows 11 64"},
      {10, 0, 14393, 3, 9, true, "Windows Server 2016"},
      {10, 0, 17762, 3, 9, false, "Windows Server 2016"},
      {10, 0, 17763, 3, 9, false, "Windows Server 2019"},
      {10, 0, 20347, 2, 9, false, "Windows Server 2019"},
      {10, 0, 20348, 3, 9, true, "Windows Server 2022"},
      {10, 0, 26100, 3, 9, false, "Windows Server 2022"},
      {10, 1, 0, 1, 9, false, "Unknown Windows"},
      {11, 0, 0, 1, 9, false, "Unknown Windows"},
  };
  for (const Case& c : cases) {
    OsVersion version;
    version.majorVersion = c.major;
    version.minorVersion = c.minor;
    version.buildNumber = c.build;
    version.productType = c.productType;
    version.processorArchitecture = c.architecture;
    EXPECT_EQ(utf8(osName(version, c.wow64)), c.name)
        << c.major << "." << c.minor << "." << c.build << " type " << int{c.productType};
  }
}

TEST(OsName, ServerOrXpX64LogsItsDecidingValues) {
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

}  // namespace
}  // namespace quor
