// "quorpack tag": the download server's tag writer. It overwrites the blank
// slot that signing left inside the signature, so the copy keeps its size,
// its headers and a valid signature, and differs from its master only in
// the slot and the PE checksum. Same inputs, same bytes.
#pragma once

#include <string>
#include <vector>

#include "formats/bytes.h"

namespace quor::quorpack {

extern const char* const kTagUsage;

// The tagged copy of a signed file's bytes; SourceError (naming file) for a
// file without a slot, a text the tag grammar refuses or that does not fit,
// and a slot that is not blank unless replace is set.
Bytes tagSignedFile(const Bytes& signedFile, const std::string& text, bool replace,
                    const std::string& file);

// "tag [--replace] SIGNED OUT eula=ID", "tag --show FILE", "tag --slot-extension".
int runTag(std::vector<std::string> arguments);

}  // namespace quor::quorpack
