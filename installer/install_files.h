// InstallFiles: the file operations an installation performs on the target
// folder, behind one small interface so that the journal's ordering and the
// archive writer build natively; installer/windows gives the Win32 one.
#pragma once

#include <cstdint>

#include "formats/bytes.h"

#include "win32/portable/file_path.h"

namespace quor {

class InstallFiles {
 public:
  virtual ~InstallFiles() = default;

  virtual bool exists(const FilePath& path) = 0;
  virtual bool isDirectory(const FilePath& path) = 0;
  // Creates the last level only; whether it was created.
  virtual bool makeDirectory(const FilePath& path) = 0;
  // An empty folder or a file; whether it was removed.
  virtual bool remove(const FilePath& path) = 0;
  // Creates or truncates the file and writes length bytes of the array from
  // offset (the caller's storage, not a copy). An IoError (an OsError named
  // by the path) when it cannot be opened or written.
  virtual void writeFile(const FilePath& path, const Bytes& array, std::int64_t offset,
                         std::int64_t length) = 0;
  // The last-write time in milliseconds since 1970-01-01 UTC; false when it
  // could not be set.
  virtual bool setModified(const FilePath& path, std::int64_t millis) = 0;
};

}  // namespace quor
