// The three start-up banner lines (platform, build, obfuscation key), logged
// at INFO under "pinit" after configuration and at the start of every
// rotated log file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quor {

inline constexpr char16_t kPlatformName[] = u"win32_i386_ansi";
// Milliseconds since 1970 of the build the banner names.
inline constexpr std::int64_t kBuildTime = 1301489688819;

std::vector<std::u16string> logBannerLines(std::u16string_view osVersionText,
                                           std::uint32_t processId);
void logBanner(std::u16string_view osVersionText, std::uint32_t processId);

}  // namespace quor
