// writeArchive: unpacks a payload archive into a folder through the
// journal's InstallFiles, record by record, each path journaled before it is
// written; a file that cannot be written is the user's choice of Retry,
// Ignore or Abort (a silent run aborts).
#pragma once

#include "formats/quor_buffer.h"
#include "installer/archive_input.h"
#include "installer/install_config.h"
#include "installer/install_journal.h"
#include "win32/portable/file_path.h"

namespace quor {

// Consumes the whole archive. True when every record was written or skipped
// by Ignore; false on Abort, with the buffer left at the start of the failed
// record's content. Content goes to the file straight from the buffer's
// storage. A damaged archive raises before anything of the damaged record
// is written: FormatError for a name that is not plain, EndOfDataError for a
// record cut short; an archive that wraps round its storage is an
// AssertionFailure.
bool writeArchive(const InstallConfig& config, const FilePath& destination, QuorBuffer& archive,
                  InstallJournal& journal);
// The same over an archive inflated as it is read: a record's content is
// inflated and written in pieces of kContentPiece, and a Retry inflates it
// again from its start, so nothing holds a whole file. A packed stream found
// damaged raises its FormatError while the record that holds the damage is
// written (that file is journaled and partly written, the ones before it
// whole).
bool writeArchive(const InstallConfig& config, const FilePath& destination, ArchiveInput& archive,
                  InstallJournal& journal);

}  // namespace quor
