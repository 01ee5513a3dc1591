// What a path names as the system resolves it: the full path in its long
// form, its kind and the identity of what is there. samePath is the one
// comparison of two paths the installer makes where it acts on what a path
// names (deleting, moving, ending a process by its image).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "win32/portable/file_identity.h"
#include "win32/portable/file_path.h"

namespace quor::win32 {

// GetFullPathNameW alone: no disk access.
std::optional<FilePath> fullPath(std::u16string_view text);
// GetFullPathNameW, then the long form (GetLongPathNameW) of the longest
// part that exists, with the rest as written; none when the system cannot
// resolve it. A path without a "~" holds no short name the system made and
// is its own long form, letter case aside.
std::optional<FilePath> resolvedPath(std::u16string_view text);
// The two name the same path: resolved full paths equal ignoring case, so
// "." and "..", the short (8.3) and the long form and letter case do not
// matter. False when either cannot be resolved.
bool samePath(std::u16string_view a, std::u16string_view b);
// Without following a reparse point.
PathKind pathKind(const FilePath& path);
// Volume serial and file index of the file or folder itself (a reparse
// point not followed, unless `follow`); none when it cannot be opened.
std::optional<FileIdentity> fileIdentity(const FilePath& path, bool follow = false);
// The file index alone, a reparse point not followed: a look at the file,
// where the volume serial costs a query of the volume each time under Wine.
std::optional<std::uint64_t> fileIndex(const FilePath& path);

}  // namespace quor::win32
