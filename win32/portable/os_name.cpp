#include "win32/portable/os_name.h"

#include "runtime/log.h"
#include "runtime/text.h"

namespace quor {

namespace {

constexpr std::uint8_t kWorkstation = 1;
constexpr std::uint16_t kArchitectureAmd64 = 9;

enum class Edition { kAny, kWorkstation, kServer };

struct NameRow {
  std::uint32_t major, minor;
  std::uint32_t fromBuild;  // rows of one version go from the newest build down
  Edition edition;
  const char16_t* name;
  bool wow64Suffix;
};

// 5.2 is decided in code: it also looks at the architecture and logs.
constexpr NameRow kNames[] = {
    {5, 0, 0, Edition::kAny, u"Windows 2000", false},
    {5, 1, 0, Edition::kAny, u"Windows XP", false},
    {6, 0, 0, Edition::kWorkstation, u"Windows Vista", false},
    {6, 0, 0, Edition::kServer, u"Windows Server Longhorn", false},
    {6, 1, 0, Edition::kWorkstation, u"Windows 7", true},
    {6, 1, 0, Edition::kServer, u"Windows Server 2008 R2", false},
    {6, 2, 0, Edition::kWorkstation, u"Windows 8", true},
    {6, 2, 0, Edition::kServer, u"Windows Server 2012", false},
    {6, 3, 0, Edition::kWorkstation, u"Windows 8.1", true},
    {6, 3, 0, Edition::kServer, u"Windows Server 2012 R2", false},
    {10, 0, 22000, Edition::kWorkstation, u"Windows 11", true},
    {10, 0, 0, Edition::kWorkstation, u"Windows 10", true},
    {10, 0, 20348, Edition::kServer, u"Windows Server 2022", false},
    {10, 0, 17763, Edition::kServer, u"Windows Server 2019", false},
    {10, 0, 0, Edition::kServer, u"Windows Server 2016", false},
};

bool editionMatches(Edition edition, std::uint8_t productType) {
  switch (edition) {
    case Edition::kWorkstation: return productType == kWorkstation;
    case Edition::kServer: return productType != kWorkstation;
    case Edition::kAny: return true;
  }
  return false;
}

std::u16string windowsServer2003OrXpX64(const OsVersion& version) {
  log(u"ver.wProductType=" + decimal(version.productType) +
          u", ver.wProcessorArchitecture=" + decimal(version.processorArchitecture),
      kLevelInfo, u"platwin");
  if (version.productType == kWorkstation &&
      version.processorArchitecture == kArchitectureAmd64) {
    return u"Windows XP Professional x64";
  }
  return u"Windows Server 2003";
}

}  // namespace

std::u16string osName(const OsVersion& version, bool wow64) {
  if (version.majorVersion <= 4) return u"Windows NT";
  if (version.majorVersion == 5 && version.minorVersion == 2) {
    return windowsServer2003OrXpX64(version);
  }
  for (const NameRow& row : kNames) {
    if (row.major == version.majorVersion && row.minor == version.minorVersion &&
        version.buildNumber >= row.fromBuild && editionMatches(row.edition, version.productType)) {
      std::u16string name = row.name;
      if (row.wow64Suffix && wow64) name += u" 64";
      return name;
    }
  }
  return u"Unknown Windows";
}

}  // namespace quor
