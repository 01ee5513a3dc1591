// "quorpack payload": the payload archive from a payload folder. The folder
// holds the files under their archive names; an optional manifest,
// payload.xml, lists them in archive order with their stored times (and is
// not packed itself). Without it the files go in name order with their own
// last-write times. The same inputs give the same bytes.
#pragma once

#include <filesystem>
#include <ostream>
#include <vector>

#include "formats/bytes.h"

namespace quor::quorpack {

inline constexpr const char* kPayloadManifest = "payload.xml";

// extraFiles join the folder's files under their own names (the build adds
// the client it compiled this way). SourceError naming the file, and the
// manifest line where there is one, for: a name that is not a plain file
// name, a subfolder, a name twice, a listed file that is missing, a file
// that the manifest does not list, a bad time, a file over 2 GiB.
Bytes buildPayloadArchive(const std::filesystem::path& folder,
                          const std::vector<std::filesystem::path>& extraFiles);

// For "quorpack dump": whether the bytes are one complete archive, and its
// records as text (name, time, size).
bool isPayloadArchive(const Bytes& bytes);
void printPayloadArchive(const Bytes& bytes, std::ostream& out);

}  // namespace quor::quorpack
