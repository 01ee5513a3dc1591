// Facts about the system for the log and for decisions: version and name,
// WOW64, the environment, and the platform's start-up step.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "formats/dates.h"
#include "win32/portable/os_name.h"

namespace quor::win32 {

// The version the system really has: RtlGetVersion, which compatibility
// shims leave alone (GetVersionExW only where ntdll lacks it). SystemFailure
// when the version cannot be read.
OsVersion osVersion();
// The name of the table in win32/portable, with the WOW64 answer taken at
// start-up.
std::u16string osName(const OsVersion& version);
// True only when IsWow64Process exists, succeeds and says so. Never raises.
bool isWow64();

// ExpandEnvironmentStringsW; the text unexpanded when it keeps growing,
// SystemFailure when the call fails.
std::u16string expandEnvironment(const std::u16string& text);
// None when the variable is not set (or the call fails).
std::optional<std::u16string> environmentVariable(const std::u16string& name);

// GetLocalTime: the date and time of day in the user's time zone.
DateFields localTime();

// GetUserDefaultLangID as a signed 16-bit value.
std::int16_t userDefaultLanguage();

// Once, at start-up: the OS version kept for later and the "platwin" line.
// The 1 ms timer resolution waits for the first timed wait (runtime support).
void initPlatform();
// The version taken by initPlatform (taken now when it has not run).
const OsVersion& platformVersion();

}  // namespace quor::win32
