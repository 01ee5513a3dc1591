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
// NTSTATUS RtlGetVersion(RTL_OSVERSIONINFOEXW*): 0 on success.
using RtlGetVersionFunction = LONG WINAPI(RTL_OSVERSIONINFOEXW*);
LateBoundFunction<RtlGetVersionFunction> rtlGetVersion(u"ntdll.dll", "RtlGetVersion");

bool wow64AtStartUp() {
  static const bool kept = isWow64();
  return kept;
}

// GetVersionExW answers what the manifest declares (6.2 for a program that
// names no later system); RtlGetVersion is not shimmed.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
OSVERSIONINFOEXW systemVersionInfo() {
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (RtlGetVersionFunction* function = rtlGetVersion.get()) {
    static_assert(sizeof(RTL_OSVERSIONINFOEXW) == sizeof(OSVERSIONINFOEXW));
    if (function(reinterpret_cast<RTL_OSVERSIONINFOEXW*>(&info)) == 0) return info;
  }
  if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info))) raiseSystemFailure();
  return info;
}
#pragma GCC diagnostic pop

}  // namespace

OsVersion osVersion() {
  OSVERSIONINFOEXW info = systemVersionInfo();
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

std::u16string osName(const OsVersion& version) {
  return quor::osName(version, wow64AtStartUp());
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

DateFields localTime() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  DateFields fields;
  fields.year = now.wYear;
  fields.month = now.wMonth;
  fields.day = now.wDay;
  fields.hour = now.wHour;
  fields.minute = now.wMinute;
  fields.second = now.wSecond;
  fields.millisecond = now.wMilliseconds;
  return fields;
}

std::int16_t userDefaultLanguage() { return static_cast<std::int16_t>(GetUserDefaultLangID()); }

}  // namespace quor::win32
