#include "win32/files.h"

#include <windows.h>

#include "runtime/sleep.h"
#include "win32/handle_value.h"
#include "win32/os_error.h"
#include "win32/portable/short_lock_wait.h"
#include "win32/unique_handle.h"
#include "win32/wide.h"

namespace quor::win32 {

namespace {

// FILETIME counts 100 ns from 1601-01-01.
constexpr std::int64_t kEpochDifferenceMillis = 11644473600000;

const wchar_t* orNull(const std::optional<std::u16string>& text) {
  return text ? wide(*text) : nullptr;
}

// One call, repeated while a short lock holds the file; 0 or its last error.
template <typename Call>
std::int64_t waitingOutShortLocks(Call call) {
  return waitOutShortLocks([&]() -> std::int64_t { return call() ? 0 : GetLastError(); },
                           &sleepMillis);
}

std::u16string foundName(const WIN32_FIND_DATAW& found) {
  std::size_t length = 0;
  while (length < MAX_PATH && found.cFileName[length] != L'\0') ++length;
  return fromWide(found.cFileName, length);
}

std::int64_t foundLength(const WIN32_FIND_DATAW& found) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) |
                                   found.nFileSizeLow);
}

std::u16string folderPattern(const FilePath& folder) {
  return folder.segments().empty() ? folder.prefix() + u"*" : folder.text() + u"\\*";
}

}  // namespace

bool exists(const FilePath& path) {
  if (path.segments().empty() && path.prefix().size() <= 2) return true;
  return GetFileAttributesW(wide(path.text())) != INVALID_FILE_ATTRIBUTES;
}

bool isDirectory(const FilePath& path) {
  DWORD attributes = GetFileAttributesW(wide(path.text()));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::int64_t length(const FilePath& path) {
  WIN32_FIND_DATAW found;
  ScopedFindHandle search(handleValue(FindFirstFileW(wide(path.text()), &found)));
  if (!search) return 0;
  return foundLength(found);
}

bool makeDirectory(const FilePath& path) {
  return CreateDirectoryW(wide(path.text()), nullptr) != 0;
}

bool remove(const FilePath& path) {
  const wchar_t* text = wide(path.text());
  if (isDirectory(path)) return waitingOutShortLocks([&] { return RemoveDirectoryW(text); }) == 0;
  return waitingOutShortLocks([&] { return DeleteFileW(text); }) == 0;
}

bool clearReadOnly(const FilePath& path) {
  DWORD attributes = GetFileAttributesW(wide(path.text()));
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0) {
    return false;
  }
  return SetFileAttributesW(wide(path.text()), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}) != 0;
}

bool setModified(const FilePath& path, std::int64_t millis) {
  ScopedHandle file(handleValue(CreateFileW(wide(path.text()), FILE_WRITE_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, 0, nullptr)));
  if (!file) return false;
  auto ticks = static_cast<std::uint64_t>((millis + kEpochDifferenceMillis) * 10000);
  FILETIME written{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  return SetFileTime(asHandle(file.get()), nullptr, nullptr, &written) != 0;
}

std::vector<std::u16string> list(const FilePath& folder) {
  return list(folder, nullptr);
}

std::vector<std::u16string> list(const FilePath& folder, const NameFilter& accept) {
  std::vector<std::u16string> names;
  names.reserve(8);
  WIN32_FIND_DATAW found;
  ScopedFindHandle search(handleValue(FindFirstFileW(wide(folderPattern(folder)), &found)));
  if (!search) return names;
  do {
    std::u16string name = foundName(found);
    if (name == u"." || name == u"..") continue;
    if (accept && !accept(folder, name)) continue;
    names.push_back(std::move(name));
  } while (FindNextFileW(asHandle(search.get()), &found));
  return names;
}

// One pass over the listing: under Wine each look at a single file costs
// several server round trips.
std::int64_t filesLength(const FilePath& folder) {
  WIN32_FIND_DATAW found;
  ScopedFindHandle search(handleValue(FindFirstFileW(wide(folderPattern(folder)), &found)));
  if (!search) return 0;
  std::int64_t bytes = 0;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) bytes += foundLength(found);
  } while (FindNextFileW(asHandle(search.get()), &found));
  return bytes;
}

std::vector<std::u16string> listOrRaise(const FilePath& folder) {
  WIN32_FIND_DATAW found;
  const std::u16string pattern = folder.text() + u"\\*";
  ScopedFindHandle search(handleValue(FindFirstFileW(wide(pattern), &found)));
  if (!search) raiseLastError(folder.text());
  std::vector<std::u16string> names;
  do {
    std::u16string name = foundName(found);
    if (name != u"." && name != u"..") names.push_back(std::move(name));
  } while (FindNextFileW(asHandle(search.get()), &found));
  return names;
}

void removeFile(const std::optional<std::u16string>& path) {
  if (!path) return;
  if (std::int64_t code = waitingOutShortLocks([&] { return DeleteFileW(wide(*path)); })) {
    raiseOsError(code, *path);
  }
}

void removeDirectory(const std::optional<std::u16string>& path) {
  if (!path) return;
  if (std::int64_t code = waitingOutShortLocks([&] { return RemoveDirectoryW(wide(*path)); })) {
    raiseOsError(code, *path);
  }
}

// A deletion at the next reboot touches no file: its access denied (a user
// who may not schedule one) is final.
void moveFile(const std::optional<std::u16string>& from, const std::optional<std::u16string>& to,
              std::uint32_t flags) {
  if (!from) return;
  auto move = [&] { return MoveFileExW(wide(*from), orNull(to), flags); };
  if ((flags & MOVEFILE_DELAY_UNTIL_REBOOT) != 0) {
    if (!move()) raiseLastError(*from);
    return;
  }
  if (std::int64_t code = waitingOutShortLocks(move)) raiseOsError(code, *from);
}

}  // namespace quor::win32
