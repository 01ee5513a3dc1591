// Pieces of a file read at given offsets, for readers that need a few small
// parts of a large file (the own program's headers and signature) without
// holding it whole. Owns its handle.
#pragma once

#include <cstdint>
#include <string>

#include "formats/bytes.h"
#include "win32/unique_handle.h"

namespace quor::win32 {

class FileRangeReader {
 public:
  // Read access; others may read, write and delete it meanwhile (a running
  // program's own file). FileOpenError with the path when it cannot be opened.
  explicit FileRangeReader(const std::u16string& path);

  // OsError named by the path when the system cannot tell.
  std::uint64_t size() const;
  // Exactly length bytes from offset: OsError on failure, IoError
  // path + ": read r of n bytes at o" when the file ends first.
  Bytes read(std::uint64_t offset, std::uint32_t length) const;

 private:
  std::u16string path_;
  ScopedHandle handle_;
};

}  // namespace quor::win32
