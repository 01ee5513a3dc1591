#include "installer/windows/download_tag_eula.h"

#include <algorithm>

#include "formats/download_tag.h"
#include "formats/pe_certificate_table.h"
#include "runtime/failures.h"
#include "runtime/log.h"
#include "runtime/text.h"
#include "win32/file_ranges.h"
#include "win32/processes.h"

namespace quor {

namespace {

constexpr std::u16string_view kTag = u"installer";

DownloadTagRead readTag(const std::u16string& programPath) {
  const win32::FileRangeReader file(programPath);
  const std::uint64_t size = file.size();
  const Bytes head = file.read(0, static_cast<std::uint32_t>(std::min<std::uint64_t>(size, kPeHeadBytes)));
  const CertificateTableLocation location = locateCertificateTable(head, size);
  DownloadTagRead read;
  if (location.state == CertificateTableLocation::State::Unsigned) {
    read.state = DownloadTagRead::State::Unsigned;
    return read;
  }
  if (location.state == CertificateTableLocation::State::Refused) {
    read.reason = location.reason;
    return read;
  }
  return readDownloadTagFromTable(file.read(location.offset, location.size), location.offset);
}

}  // namespace

std::vector<PreacceptedEula> findDownloadTagEula() {
  DownloadTagRead read;
  try {
    read = readTag(win32::moduleFileName());
  } catch (const IoError& failure) {
    log(u"The download tag could not be read: " + failure.text(), kLevelInfo, kTag);
    return {};
  }
  switch (read.state) {
    case DownloadTagRead::State::Tagged:
      log(u"The download tag names eula " + ascii(read.eula), kLevelInfo, kTag);
      return {{ascii(read.eula), std::u16string(eula_method::Download)}};
    case DownloadTagRead::State::Refused:
      log(u"The download tag is not used: " + ascii(read.reason), kLevelInfo, kTag);
      return {};
    default:
      return {};
  }
}

}  // namespace quor
