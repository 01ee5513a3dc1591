#include "installer/payload_archive.h"

#include <limits>

#include "formats/charsets.h"
#include "formats/packed_stream.h"
#include "runtime/failures.h"
#include "runtime/text.h"

namespace quor {

namespace {

constexpr std::int64_t kEpochDifferenceMillis = 11644473600000;
constexpr std::int64_t kTicksPerMilli = 10000;

std::u16string recordLabel(std::int64_t number, std::u16string_view name) {
  return u"Damaged archive: record " + decimal(number) + u" (\"" + std::u16string(name) + u"\")";
}

}  // namespace

bool isPlainFileName(std::u16string_view name) {
  // Besides the separators, the characters Windows refuses in a file name:
  // such a name is a damaged record, not a file the user could let us write.
  constexpr std::u16string_view kRefused = u"\\/:*?\"<>|";
  for (const char16_t unit : name) {
    if (unit < 0x20 || kRefused.find(unit) != std::u16string_view::npos) return false;
  }
  // Windows drops trailing dots and blanks: "..", ". ." and "..." name the
  // folder or its parent, and "setup.cfg." names setup.cfg.
  return !name.empty() && name.back() != u'.' && name.back() != u' ';
}

ArchiveRecordHeader readArchiveRecordHeader(ArchiveInput& input, std::int64_t number) {
  // Name length, then the name with the time and size behind it.
  constexpr std::int64_t kAfterName = 8 + 4;
  QuorBuffer& archive = input.buffer();
  ArchiveRecordHeader header;
  input.require(4);
  const std::int32_t nameLength = archive.readInt();
  input.require(std::int64_t{nameLength} + kAfterName);
  header.name = archive.readString(nameLength);
  if (!isPlainFileName(header.name)) {
    throw FormatError(recordLabel(number, header.name) + u" is not a plain file name");
  }
  header.time = archive.readLong();
  header.size = archive.readInt();
  if (header.size < 0) {
    throw EndOfDataError(recordLabel(number, header.name) + u" has the size " +
                         decimal(header.size));
  }
  if (header.size > input.remaining()) {
    throw EndOfDataError(recordLabel(number, header.name) + u" claims " + decimal(header.size) +
                         u" bytes, but only " + decimal(input.remaining()) + u" remain");
  }
  return header;
}

ArchiveRecordHeader readArchiveRecordHeader(QuorBuffer& archive, std::int64_t number) {
  ArchiveInput input(archive);
  return readArchiveRecordHeader(input, number);
}

std::vector<ArchiveRecord> readArchive(QuorBuffer& archive) {
  std::vector<ArchiveRecord> records;
  for (std::int64_t number = 1; !archive.isEmpty(); ++number) {
    ArchiveRecordHeader header = readArchiveRecordHeader(archive, number);
    Bytes content = archive.readBytes(header.size);
    records.push_back({std::move(header), std::move(content)});
  }
  return records;
}

std::vector<std::u16string> archiveRecordNames(const QuorBuffer& archive) {
  QuorBuffer rest(archive);
  std::vector<std::u16string> names;
  try {
    for (std::int64_t number = 1; !rest.isEmpty(); ++number) {
      ArchiveRecordHeader header = readArchiveRecordHeader(rest, number);
      rest.skip(header.size);
      names.push_back(std::move(header.name));
    }
  } catch (const QuorException&) {
  }
  return names;
}

std::vector<std::u16string> archiveRecordNames(PackedSource& packed) {
  std::vector<std::u16string> names;
  try {
    PackedStreamReader stream(packed, u"archive");
    QuorBuffer window(0);
    ArchiveInput input(window, stream, stream.size());
    for (std::int64_t number = 1; !input.isEmpty(); ++number) {
      ArchiveRecordHeader header = readArchiveRecordHeader(input, number);
      ArchiveInput::RecordContent(input, header.size).consume();
      names.push_back(std::move(header.name));
    }
  } catch (const QuorException&) {
  }
  return names;
}

void appendArchiveRecord(QuorBuffer& archive, std::u16string_view name, const Bytes& bytes,
                         std::int64_t time) {
  if (static_cast<std::uint64_t>(bytes.size()) > static_cast<std::uint64_t>(kLargestRecord)) {
    throw IllegalArgumentError(u"Record " + std::u16string(name) + u" of " +
                               decimal(static_cast<std::int64_t>(bytes.size())) +
                               u" bytes: an archive record holds at most " +
                               decimal(kLargestRecord));
  }
  archive.writeString(name);
  archive.writeLong(time);
  archive.writeInt(static_cast<std::int32_t>(bytes.size()));
  archive.write(bytes);
}

QuorBuffer makeExtraArchive(std::u16string_view agreementText, std::u16string_view group) {
  QuorBuffer archive;
  appendArchiveRecord(archive, u"eula.rtf", encodeUtf8(agreementText), kNoFileTime);
  if (!group.empty()) {
    const std::u16string global = u"\uFEFFgroup:" + std::u16string(group) + u"\r\n";
    appendArchiveRecord(archive, u"quorlauncher-global.txt", encodeUtf8(global), kNoFileTime);
  }
  return archive;
}

std::optional<std::uint64_t> fileTimeFromMillis(std::int64_t millis) {
  constexpr std::int64_t kLast =
      std::numeric_limits<std::int64_t>::max() / kTicksPerMilli - kEpochDifferenceMillis;
  if (millis < -kEpochDifferenceMillis || millis > kLast) return std::nullopt;
  return static_cast<std::uint64_t>((millis + kEpochDifferenceMillis) * kTicksPerMilli);
}

}  // namespace quor
