// Queries and changes on files and folders. The FilePath operations never
// raise (false, 0 or an empty list on failure; callers decide what that
// means); the operations on path texts raise an OsError named by the path.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "win32/portable/file_path.h"

namespace quor::win32 {

// The current folder, a drive, the root and the network prefix exist
// without asking the system.
bool exists(const FilePath& path);
bool isDirectory(const FilePath& path);
// The 64-bit size; 0 when not found.
std::int64_t length(const FilePath& path);
// Creates the last level only.
bool makeDirectory(const FilePath& path);
// A folder (when empty) or a file.
bool remove(const FilePath& path);
// Clears the read-only attribute; true when the file had it and lost it.
bool clearReadOnly(const FilePath& path);
// Sets the last-write time, in milliseconds since 1970-01-01 UTC; files only.
bool setModified(const FilePath& path, std::int64_t millis);
// The names in a folder without "." and ".."; empty when it cannot be read.
std::vector<std::u16string> list(const FilePath& folder);
using NameFilter = std::function<bool(const FilePath& folder, const std::u16string& name)>;
std::vector<std::u16string> list(const FilePath& folder, const NameFilter& accept);
// The same names, but a folder that cannot be read raises the OsError, named
// by the folder, so that a caller can tell it from an empty one.
std::vector<std::u16string> listOrRaise(const FilePath& folder);
// The bytes of the files directly in a folder, as its listing gives them;
// 0 when it cannot be read.
std::int64_t filesLength(const FilePath& folder);

// An absent text does nothing.
void removeFile(const std::optional<std::u16string>& path);
void removeDirectory(const std::optional<std::u16string>& path);
// MoveFileExW flags, such as MOVEFILE_DELAY_UNTIL_REBOOT (4); the OsError is
// named by the source path.
void moveFile(const std::optional<std::u16string>& from, const std::optional<std::u16string>& to,
              std::uint32_t flags);

}  // namespace quor::win32
