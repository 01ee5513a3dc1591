// Whether two spellings of a path name the same place as Windows resolves
// them: the full path name, then its long form, compared ignoring case.
// The one comparison the client stop and the dialog's handle requests use
// to tell the product's client from a program of the same name elsewhere.
#pragma once

#include <string>

namespace quor::win32 {

// GetFullPathNameW, then GetLongPathNameW where the path exists (a short
// 8.3 segment becomes its long name); the full path when that fails.
std::u16string resolvedPath(const std::u16string& path);

// resolvedPath of both, equal ignoring letter case; false for an empty path.
bool sameResolvedPath(const std::u16string& a, const std::u16string& b);

}  // namespace quor::win32
