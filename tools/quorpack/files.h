// Whole-file input and output for quorpack. Output goes to a temporary file
// beside the target and is renamed over it, so a failed run never leaves a
// half-written file that a build would take as up to date.
#pragma once

#include <filesystem>

#include "formats/bytes.h"

namespace quor::quorpack {

// SourceError naming the file when it cannot be read.
Bytes readFileBytes(const std::filesystem::path& file);
void writeFileAtomically(const std::filesystem::path& file, const Bytes& bytes);

}  // namespace quor::quorpack
