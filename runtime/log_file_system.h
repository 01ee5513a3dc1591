// What the file log destination needs of the file system: text files to
// write, and listing, deleting and making folders. Declared here, provided by
// the platform layer (win32/log_destinations.h), so the destination's rules
// stay portable.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quor {

// An open text file written through its own buffer; the destination hands it
// text already encoded as UTF-8. write and flush raise an IoError when the
// system refuses; close never raises and may be called more than once.
class LogTextFile {
 public:
  virtual ~LogTextFile() = default;
  virtual void write(std::string_view utf8) = 0;
  virtual void flush() = 0;
  virtual void close() = 0;
};

class LogFileSystem {
 public:
  virtual ~LogFileSystem() = default;
  // Created or truncated, or opened for appending; a failure of the IoError
  // family when it cannot be opened.
  virtual std::unique_ptr<LogTextFile> open(const std::u16string& path, bool append) = 0;
  // The names in a folder, none for the current folder; empty when unreadable.
  virtual std::vector<std::u16string> list(const std::optional<std::u16string>& folder) = 0;
  // The folder's full path for messages; none for the current folder.
  virtual std::u16string folderText(const std::optional<std::u16string>& folder) = 0;
  // Both report failure by false, never by raising.
  virtual bool remove(const std::u16string& path) = 0;
  virtual bool makeDirectory(const std::u16string& path) = 0;
};

}  // namespace quor
