#include "win32/os_facts.h"

#include <windows.h>

#include "runtime/log.h"
#include "runtime/text.h"
#include "win32/late_bound.h"
#include "win32/os_error.h"
#include "win32/wide.h"

namespace quor::win32 {

namespace {

using IsWow64Function = BOOL WINAPI(HANDLE, PBOOL);
using SystemInfoFunction = void WINAPI(LPSYSTEM_INFO);

LateBoundFunction<IsWow64Function> isWow64Process(u"Kernel32.dll", "IsWow64Process");
LateBoundFunction<SystemInfoFunction> nativeSystemInfo(u"Kernel32.dll", "GetNativeSystemInfo");

constexpr std::uint16_t kArchitectureAmd64 = 9;

bool wow64AtStartUp() {
  static const bool kept = isWow64();
  return kept;
}

std::u16string osName5(const OsVersion& version) {
  switch (version.minorVersion) {
    case 0: return u"Windows 2000";
    case 1: return u"Windows XP";
    case 2:
      log(u"ver.wProductType=" + decimal(version.productType) +
              u", ver.wProcessorArchitecture=" + decimal(version.processorArchitecture),
          kLevelInfo, u"platwin");
      if (version.productType == VER_NT_WORKSTATION &&
          version.processorArchitecture == kArchitectureAmd64) {
        return u"Windows XP Professional x64";
      }
      return u"Windows Server 2003";
    default: return u"Unknown Windows";
  }
}

std::u16string osName6(const OsVersion& version, bool wow64) {
  bool workstation = version.productType == VER_NT_WORKSTATION;
  switch (version.minorVersion) {
    case 0: return workstation ? u"Windows Vista" : u"Windows Server Longhorn";
    case 1:
      if (!workstation) return u"Windows Server 2008 R2";
      return wow64 ? u"Windows 7 64" : u"Windows 7";
    default: return u"Unknown Windows";
  }
}

}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
OsVersion osVersion() {
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info))) raiseSystemFailure();
  SYSTEM_INFO system{};
  if (SystemInfoFunction* native = nativeSystemInfo.get()) {
    native(&system);
  } else {
    GetSystemInfo(&system);
  }
  std::size_t packLength = 0;
  while (packLength < 128 && info.szCSDVersion[packLength] != L'\0') ++packLength;
  return {info.dwOSVersionInfoSize, info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber,
          info.dwPlatformId, fromWide(info.szCSDVersion, packLength), info.wServicePackMajor,
          info.wServicePackMinor, info.wSuiteMask, info.wProductType,
          system.wProcessorArchitecture};
}
#pragma GCC diagnostic pop

std::u16string osName(const OsVersion& version) { return osName(version, wow64AtStartUp()); }

std::u16string osName(const OsVersion& version, bool wow64) {
  if (version.majorVersion <= 4) return u"Windows NT";
  if (version.majorVersion == 5) return osName5(version);
  if (version.majorVersion == 6) return osName6(version, wow64);
  return u"Unknown Windows";
}

bool isWow64() {
  IsWow64Function* function = isWow64Process.get();
  BOOL wow64 = FALSE;
  return function != nullptr && function(GetCurrentProcess(), &wow64) && wow64;
}

std::u16string expandEnvironment(const std::u16string& text) {
  std::u16string buffer(text.size(), u'\0');
  for (int call = 0; call < 10; ++call) {
    DWORD needed = ExpandEnvironmentStringsW(wide(text), wide(buffer.data()),
                                             static_cast<DWORD>(buffer.size()));
    if (needed == 0) raiseSystemFailure();
    if (needed <= buffer.size()) return buffer.substr(0, needed - 1);
    buffer.assign(needed, u'\0');
  }
  return text;
}

std::optional<std::u16string> environmentVariable(const std::u16string& name) {
  std::u16string buffer(30, u'\0');
  for (;;) {
    DWORD result = GetEnvironmentVariableW(wide(name), wide(buffer.data()),
                                           static_cast<DWORD>(buffer.size()));
    if (result == 0) return std::nullopt;
    if (result <= buffer.size()) return buffer.substr(0, result);
    buffer.assign(result, u'\0');
  }
}

const OsVersion& platformVersion() {
  static const OsVersion version = osVersion();
  return version;
}

void initPlatform() {
  wow64AtStartUp();
  const OsVersion& version = platformVersion();
  log(u"Windows library intialized. Ansi charset:" + decimal(GetACP()) + u". User language: " +
          decimal(static_cast<std::int16_t>(GetUserDefaultLangID())) + u". Os:" + osName(version),
      kLevelInfo, u"platwin");
}

std::int16_t userDefaultLanguage() { return static_cast<std::int16_t>(GetUserDefaultLangID()); }

}  // namespace quor::win32
