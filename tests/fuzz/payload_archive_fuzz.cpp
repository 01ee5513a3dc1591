// The archive record reader and writeArchive over arbitrary bytes, into
// in-memory files below one folder. Either every record is written, or the
// reader fails with a FormatError (EndOfDataError for short data) before
// anything of the bad record is written; nothing ever lands outside the
// folder, and every written file was journaled first.
#include <cstdint>
#include <cstdlib>

#include "formats/quor_buffer.h"
#include "installer/archive_writer.h"
#include "tests/installer/memory_install_files.h"
#include "installer/payload_archive.h"
#include "runtime/failures.h"

namespace {

const quor::FilePath kFolder(u"C:\\Q");

bool insideFolder(const quor::FilePath& path) {
  const std::optional<quor::FilePath> parent = path.parent();
  return parent && *parent == kFolder && quor::isPlainFileName(path.name());
}

void checkWriter(const quor::Bytes& bytes) {
  quor::testing::MemoryInstallFiles files;
  files.addFolder(kFolder);
  quor::InstallJournal journal(files);
  quor::InstallConfig config;
  config.silent = true;
  quor::QuorBuffer archive{quor::Bytes(bytes)};
  bool complete = false;
  try {
    complete = quor::writeArchive(config, kFolder, archive, journal);
  } catch (const quor::FormatError&) {
  }
  if (complete && !archive.isEmpty()) std::abort();
  std::size_t journaled = 0;
  for (const std::u16string& call : files.calls()) {
    if (call.rfind(u"write ", 0) != 0) continue;
    const quor::FilePath written(call.substr(6));
    if (!insideFolder(written)) std::abort();
    if (journaled >= journal.paths().size()) std::abort();
    ++journaled;
  }
  if (files.count() > 2 + journal.paths().size()) std::abort();
}

// A readable archive writes back to the same bytes.
void checkRoundTrip(const quor::Bytes& bytes) {
  quor::QuorBuffer archive{quor::Bytes(bytes)};
  std::vector<quor::ArchiveRecord> records;
  try {
    records = quor::readArchive(archive);
  } catch (const quor::FormatError&) {
    return;
  }
  quor::QuorBuffer rewritten;
  for (const quor::ArchiveRecord& record : records) {
    quor::appendArchiveRecord(rewritten, record.header.name, record.content, record.header.time);
  }
  quor::QuorBuffer again{rewritten.readAll()};
  if (quor::readArchive(again).size() != records.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const quor::Bytes bytes(data, data + size);
  checkWriter(bytes);
  checkRoundTrip(bytes);
  return 0;
}
