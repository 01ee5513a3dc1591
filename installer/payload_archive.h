// The payload archive format: records of name, last-write time, size and
// content with nothing between them, every number big-endian. The size is
// a signed 32-bit number, so a file of 2 GiB or more has no record: quorpack
// refuses it, the appender raises, and a negative size is a damaged archive.
// The reader checks each record before anything of it is used, so a damaged
// archive fails with the record named; the appender builds archives in
// memory.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/bytes.h"
#include "formats/quor_buffer.h"
#include "installer/archive_input.h"

namespace quor {

// The time of a record that sets no last-write time.
inline constexpr std::int64_t kNoFileTime = -1;
// The largest content a record holds: 2 GiB less one byte.
inline constexpr std::int64_t kLargestRecord = std::numeric_limits<std::int32_t>::max();

struct ArchiveRecordHeader {
  std::u16string name;
  std::int64_t time = kNoFileTime;  // milliseconds since 1970-01-01 UTC
  std::int32_t size = 0;
};

struct ArchiveRecord {
  ArchiveRecordHeader header;
  Bytes content;
};

// A name that names one file of the folder it is joined to, as the archive
// carries them and the removal takes them from old files: not empty, no
// drive, root or folder part, no control character or other character
// Windows refuses in file names (*?"<>|), and no trailing dot or blank,
// which Windows drops (so "..", ". ." and "x." would name another entry).
bool isPlainFileName(std::u16string_view name);

// Reads the name, time and size of the record at the input's front (number
// counts records from 1, for the messages); the content stays unread.
// FormatError when the name is not plain; EndOfDataError when the header is
// cut short or the size is negative or claims more bytes than remain.
ArchiveRecordHeader readArchiveRecordHeader(ArchiveInput& archive, std::int64_t number);
ArchiveRecordHeader readArchiveRecordHeader(QuorBuffer& archive, std::int64_t number);

// Every record, content included; the same failures as above.
std::vector<ArchiveRecord> readArchive(QuorBuffer& archive);

// The record names in order, read from a copy so that the archive itself
// stays unread. A damaged record ends the list (writing reports it).
std::vector<std::u16string> archiveRecordNames(const QuorBuffer& archive);
// The same of a packed payload, inflated through (its content not kept).
std::vector<std::u16string> archiveRecordNames(PackedSource& packed);

// Appends one record: name, time, byte count, bytes. IllegalArgumentError
// for bytes over kLargestRecord.
void appendArchiveRecord(QuorBuffer& archive, std::u16string_view name, const Bytes& bytes,
                         std::int64_t time);

// What the installer adds to the payload: "eula.rtf" with the accepted
// agreement's text and, for a product group, "quorlauncher-global.txt" with
// a byte-order mark, "group:", the group and CR LF; neither sets a time.
QuorBuffer makeExtraArchive(std::u16string_view agreementText, std::u16string_view group);

// The FILETIME of a time: (millis + 11644473600000) x 10000, 100-nanosecond
// steps since 1601-01-01 UTC; none when that lies outside FILETIME's range.
std::optional<std::uint64_t> fileTimeFromMillis(std::int64_t millis);

}  // namespace quor
