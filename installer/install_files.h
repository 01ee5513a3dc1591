// InstallFiles: the file operations an installation performs on the target
// folder, behind one small interface so that the journal's ordering and the
// archive writer build natively; installer/windows gives the Win32 one.
#pragma once

#include <cstdint>
#include <optional>

#include "formats/bytes.h"

#include "win32/portable/file_path.h"

namespace quor {

// A file's content as the writer takes it: pieces from its first byte on,
// each a range of an array that stays valid until the next call.
class FileContent {
 public:
  struct Piece {
    const Bytes* array = nullptr;
    std::int64_t offset = 0;
    std::int64_t length = 0;
  };
  virtual ~FileContent() = default;
  // The next piece; length 0 once the content is out. May raise what the
  // content's source raises (a damaged archive).
  virtual Piece next() = 0;
};

class InstallFiles {
 public:
  virtual ~InstallFiles() = default;

  virtual bool exists(const FilePath& path) = 0;
  virtual bool isDirectory(const FilePath& path) = 0;
  // Creates the last level only; whether it was created.
  virtual bool makeDirectory(const FilePath& path) = 0;
  // An empty folder or a file; whether it was removed.
  virtual bool remove(const FilePath& path) = 0;
  // Moves a file with its times and attributes, replacing what is at `to`
  // (copied and deleted when the two lie on different volumes); whether it
  // moved.
  virtual bool move(const FilePath& from, const FilePath& to) = 0;
  // Creates or truncates the file, writes the content's pieces as they come
  // (the content's storage, not a copy) and, when given, sets the
  // last-write time (milliseconds since 1970-01-01 UTC, inside FILETIME's
  // range) through the same handle; a time that cannot be set is passed
  // over. An IoError (an OsError named by the path) when the file cannot be
  // opened, written or closed; what the content raises passes through, the
  // file closed.
  virtual void writeFile(const FilePath& path, FileContent& content,
                         std::optional<std::int64_t> modified) = 0;
};

}  // namespace quor
