#include "win32/path_identity.h"

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <vector>

#include "win32/handle_value.h"
#include "win32/unique_handle.h"
#include "win32/wide.h"

namespace quor::win32 {

namespace {

// A path call that answers its length: filled at once when the answer fits
// MAX_PATH (one walk of the disk, not two), else grown to the length asked.
template <typename Call>
std::optional<std::u16string> pathAnswer(Call call) {
  DWORD size = MAX_PATH;
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::vector<wchar_t> buffer(size + 1);
    const DWORD length = call(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) return std::nullopt;
    if (length < buffer.size()) return fromWide(buffer.data(), length);
    size = length;
  }
  return std::nullopt;
}

bool notFound(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

}  // namespace

std::optional<FilePath> fullPath(std::u16string_view text) {
  const std::u16string spelled(text);
  const std::optional<std::u16string> full = pathAnswer([&](DWORD size, wchar_t* buffer) {
    return GetFullPathNameW(wide(spelled), size, buffer, nullptr);
  });
  if (!full) return std::nullopt;
  return FilePath(*full);
}

// The system makes a short name of a long one's first letters, a "~" and a
// number; a path without a "~" holds none of its making and stands as
// written (letter case aside). The long form is asked only of a path that
// may hold one, since under Wine it lists every folder on the way.
bool mayHoldShortName(const FilePath& path) {
  return std::any_of(path.segments().begin(), path.segments().end(),
                     [](const std::u16string& name) { return name.find(u'~') != name.npos; });
}

// The levels that are not there are passed by their attributes, a cheap
// look, up to the first that is there.
std::optional<FilePath> resolvedPath(std::u16string_view text) {
  const std::optional<FilePath> full = fullPath(text);
  if (!full) return std::nullopt;
  std::optional<FilePath> existing = full;
  std::u16string rest;
  while (existing && !existing->segments().empty()) {
    const std::u16string candidate = existing->text();
    const bool there = GetFileAttributesW(wide(candidate)) != INVALID_FILE_ATTRIBUTES;
    if (there || !notFound(GetLastError())) {
      if (there && !mayHoldShortName(*existing)) return full;
      const std::optional<std::u16string> longForm = pathAnswer([&](DWORD size, wchar_t* buffer) {
        return GetLongPathNameW(wide(candidate), buffer, size);
      });
      if (longForm) return FilePath(*longForm + rest);
      if (!notFound(GetLastError())) return std::nullopt;
    }
    rest = u"\\" + existing->name() + rest;
    existing = existing->parent();
  }
  return full;
}

bool samePath(std::u16string_view a, std::u16string_view b) {
  const std::optional<FilePath> first = resolvedPath(a);
  const std::optional<FilePath> second = resolvedPath(b);
  return first && second && *first == *second;
}

PathKind pathKind(const FilePath& path) {
  const DWORD attributes = GetFileAttributesW(wide(path.text()));
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return notFound(GetLastError()) ? PathKind::Missing : PathKind::Unknown;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return PathKind::ReparsePoint;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return PathKind::Folder;
  return PathKind::File;
}

namespace {

ScopedHandle openForAttributes(const FilePath& path, bool follow) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return ScopedHandle(handleValue(
      CreateFileW(wide(path.text()), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  flags, nullptr)));
}

}  // namespace

std::optional<std::uint64_t> fileIndex(const FilePath& path) {
  ScopedHandle file = openForAttributes(path, false);
  if (!file) return std::nullopt;
  IO_STATUS_BLOCK status;
  FILE_INTERNAL_INFORMATION information;
  if (!NT_SUCCESS(NtQueryInformationFile(asHandle(file.get()), &status, &information,
                                         sizeof information, FileInternalInformation))) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(information.IndexNumber.QuadPart);
}

std::optional<FileIdentity> fileIdentity(const FilePath& path, bool follow) {
  ScopedHandle file = openForAttributes(path, follow);
  if (!file) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(asHandle(file.get()), &information)) return std::nullopt;
  return FileIdentity{information.dwVolumeSerialNumber,
                      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) |
                          information.nFileIndexLow};
}

}  // namespace quor::win32
