// The system's version as the platform reports it, and the name the log
// gives it. Pure: the table builds and is tested natively.
#pragma once

#include <cstdint>
#include <string>

namespace quor {

// RtlGetVersion's RTL_OSVERSIONINFOEXW (the layout of OSVERSIONINFOEXW) and
// the processor architecture of GetNativeSystemInfo, or of GetSystemInfo
// where that is missing.
struct OsVersion {
  std::uint32_t structureSize = 0;
  std::uint32_t majorVersion = 0;
  std::uint32_t minorVersion = 0;
  std::uint32_t buildNumber = 0;
  std::uint32_t platformId = 0;
  std::u16string servicePack;
  std::uint16_t servicePackMajor = 0;
  std::uint16_t servicePackMinor = 0;
  std::uint16_t suiteMask = 0;
  std::uint8_t productType = 0;  // 1 workstation, 2 domain controller, 3 server
  std::uint16_t processorArchitecture = 0;
};

// The name by major, minor, build, product type and architecture; " 64"
// follows a workstation name from Windows 7 on when the process ran under
// WOW64. For 5.2 the two deciding values are logged first under "platwin".
std::u16string osName(const OsVersion& version, bool wow64);

}  // namespace quor
