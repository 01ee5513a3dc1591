#include "runtime/log_banner.h"

#include "formats/dates.h"
#include "runtime/log.h"
#include "runtime/text.h"

namespace quor {

std::vector<std::u16string> logBannerLines(std::u16string_view osVersionText,
                                           std::uint32_t processId) {
  std::u16string platform = kPlatformName;
  return {
      u"Platform:" + platform + u". Version:" + std::u16string(osVersionText) +
          u". Processid:" + decimal(processId) +
          u". Runtime: QuorJ2C build 110330, started without runtime arguments",
      u"This is setupwincore (noHttpLog) 1103300 built " +
          formatDate(kBuildTime, u"yyyy-MM-dd HH:mm:ss z") + u" from HEAD",
      u"@#$ Log obfuscation key " + platform + u":setupwincore-1103300.strings $#@",
  };
}

void logBanner(std::u16string_view osVersionText, std::uint32_t processId) {
  for (std::u16string& line : logBannerLines(osVersionText, processId)) {
    log(std::move(line), kLevelInfo, u"pinit");
  }
}

}  // namespace quor
