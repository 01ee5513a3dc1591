#include "win32/resolved_path.h"

#include <windows.h>

#include "win32/portable/file_path.h"
#include "win32/wide.h"

namespace quor::win32 {

namespace {

// The call's answer in a buffer grown to the length it asks for; none when
// it fails or keeps asking for more.
template <typename Call>
std::optional<std::u16string> grownAnswer(Call call) {
  DWORD size = MAX_PATH;
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::u16string buffer(size, u'\0');
    const DWORD result = call(size, wide(buffer.data()));
    if (result == 0) return std::nullopt;
    if (result < size) return buffer.substr(0, result);
    size = result + 1;
  }
  return std::nullopt;
}

}  // namespace

std::u16string resolvedPath(const std::u16string& path) {
  const std::u16string full = grownAnswer([&](DWORD size, wchar_t* buffer) {
                                return GetFullPathNameW(wide(path), size, buffer, nullptr);
                              }).value_or(path);
  return grownAnswer([&](DWORD size, wchar_t* buffer) {
           return GetLongPathNameW(wide(full), buffer, size);
         }).value_or(full);
}

bool sameResolvedPath(const std::u16string& a, const std::u16string& b) {
  if (a.empty() || b.empty()) return false;
  return FilePath(resolvedPath(a)) == FilePath(resolvedPath(b));
}

}  // namespace quor::win32
