#include "installer/archive_writer.h"

#include "installer/messages.h"
#include "installer/payload_archive.h"
#include "runtime/failure_description.h"
#include "runtime/failures.h"
#include "runtime/log.h"
#include "runtime/text.h"

namespace quor {

namespace {

constexpr std::u16string_view kTag = u"fr";

// Steps 5 to 8 for one record: false when the user chose Abort.
bool writeRecord(const InstallConfig& config, InstallFiles& files, const FilePath& path,
                 ArchiveInput::RecordContent& content, const ArchiveRecordHeader& record) {
  // A time that cannot be set is not a failure: one outside FILETIME's range
  // is not even tried.
  std::optional<std::int64_t> modified;
  if (record.time != kNoFileTime && fileTimeFromMillis(record.time)) modified = record.time;
  for (;;) {
    try {
      content.rewind();  // a Retry inflates the record again from its start
      files.writeFile(path, content, modified);
    } catch (const IoError& failure) {
      log(u"When writing file " + path.text() + u": " + failure.text(), kLevelInfo, kTag);
      const LocalizedMessage message(message_key::ErrorWritingFile,
                                     {path.text(), describeForUser(failure)});
      const int answer = showMessage(config, message, kMbAbortRetryIgnore, kIdAbort);
      if (answer == kIdRetry) continue;
      return answer == kIdIgnore;
    }
    log(u"Created file " + path.text(), kLevelInfo, kTag);
    return true;
  }
}

}  // namespace

bool writeArchive(const InstallConfig& config, const FilePath& destination, ArchiveInput& input,
                  InstallJournal& journal) {
  QuorBuffer& archive = input.buffer();
  for (std::int64_t number = 1; !input.isEmpty(); ++number) {
    const ArchiveRecordHeader record = readArchiveRecordHeader(input, number);
    const FilePath path(destination, record.name);
    if (archive.isWrapped()) {
      throw AssertionFailure(u"Archive wraps round its buffer's storage at " + path.text());
    }
    ArchiveInput::RecordContent content(input, record.size);
    journal.record(path);
    if (!writeRecord(config, journal.files(), path, content, record)) return false;
    content.consume();
  }
  return true;
}

bool writeArchive(const InstallConfig& config, const FilePath& destination, QuorBuffer& archive,
                  InstallJournal& journal) {
  ArchiveInput input(archive);
  return writeArchive(config, destination, input, journal);
}

}  // namespace quor
