// What a path is on the disk, as only the system can tell: its kind (a
// reparse point, such as a junction or a link, is not followed) and the
// identity of the file or folder there (volume serial and file index), which
// no respelling of the path changes.
#pragma once

#include <cstdint>

namespace quor {

enum class PathKind { Missing, File, Folder, ReparsePoint, Unknown };

struct FileIdentity {
  std::uint32_t volume = 0;
  std::uint64_t index = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

}  // namespace quor
