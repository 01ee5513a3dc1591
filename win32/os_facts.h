// Facts about the system for the log and for decisions: version and name,
// WOW64, the environment, and the platform's start-up step.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quor::win32 {

// GetVersionExW (OSVERSIONINFOEXW) and the processor architecture of
// GetNativeSystemInfo, or of GetSystemInfo where that is missing.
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
  std::uint8_t productType = 0;  // 1 workstation
  std::uint16_t processorArchitecture = 0;
};

// SystemFailure when the version cannot be read.
OsVersion osVersion();
// The name by major, minor, product type and architecture; " 64" follows
// "Windows 7" when the process ran under WOW64 at start-up. For 5.2 the two
// deciding values are logged first under "platwin".
std::u16string osName(const OsVersion& version);
// The same decision with the WOW64 answer given (old systems cannot be shown
// under Wine; tests use this).
std::u16string osName(const OsVersion& version, bool wow64);
// True only when IsWow64Process exists, succeeds and says so. Never raises.
bool isWow64();

// ExpandEnvironmentStringsW; the text unexpanded when it keeps growing,
// SystemFailure when the call fails.
std::u16string expandEnvironment(const std::u16string& text);
// None when the variable is not set (or the call fails).
std::optional<std::u16string> environmentVariable(const std::u16string& name);

// GetUserDefaultLangID as a signed 16-bit value.
std::int16_t userDefaultLanguage();

// Once, at start-up: the OS version kept for later and the "platwin" line.
// The 1 ms timer resolution waits for the first timed wait (runtime support).
void initPlatform();
// The version taken by initPlatform (taken now when it has not run).
const OsVersion& platformVersion();

}  // namespace quor::win32
