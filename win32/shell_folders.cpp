#include "win32/shell_folders.h"

#include <windows.h>
#include <shlobj.h>

#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

#include "runtime/failures.h"
#include "runtime/text.h"
#include "win32/handle_value.h"
#include "win32/late_bound.h"
#include "win32/os_error.h"
#include "win32/wide.h"

namespace quor::win32 {

namespace {

using GetKnownFolderPath = HRESULT WINAPI(REFKNOWNFOLDERID, DWORD, HANDLE, PWSTR*);
LateBoundFunction<GetKnownFolderPath> shGetKnownFolderPath(u"shell32.dll",
                                                           "SHGetKnownFolderPath");

// Releases a text the shell allocated for the caller.
struct CoTaskText {
  wchar_t* text = nullptr;
  ~CoTaskText() { CoTaskMemFree(text); }
};

std::u16string upToNul(const std::u16string& buffer, std::size_t limit) {
  std::size_t end = buffer.find(u'\0');
  if (end == std::u16string::npos || end > limit) end = limit;
  return buffer.substr(0, end);
}

std::optional<std::u16string> askedFolderPath(int csidl, std::int64_t token, std::uint32_t flags) {
  std::u16string buffer(MAX_PATH + 2, u'\0');
  if (FAILED(SHGetFolderPathW(nullptr, csidl, asHandle(token), flags, wide(buffer.data())))) {
    return std::nullopt;
  }
  return upToNul(buffer, MAX_PATH);
}

}  // namespace

// Under Wine each call reads the shell's registry anew (about 0.4 ms), and a
// run asks for the same few folders a dozen times; a folder the shell was
// asked to create is asked for every time.
std::optional<std::u16string> folderPath(int csidl, std::int64_t token, std::uint32_t flags) {
  if ((csidl & CSIDL_FLAG_CREATE) != 0) return askedFolderPath(csidl, token, flags);
  using Key = std::tuple<int, std::int64_t, std::uint32_t>;
  static std::mutex guard;
  static std::map<Key, std::u16string> known;
  const Key key{csidl, token, flags};
  {
    const std::lock_guard<std::mutex> lock(guard);
    if (auto found = known.find(key); found != known.end()) return found->second;
  }
  std::optional<std::u16string> path = askedFolderPath(csidl, token, flags);
  if (path) {
    const std::lock_guard<std::mutex> lock(guard);
    known.emplace(key, *path);
  }
  return path;
}

std::optional<std::u16string> knownFolderPath(const Bytes& folderId, std::uint32_t flags,
                                              std::int64_t token) {
  GetKnownFolderPath* function = shGetKnownFolderPath.get();
  if (function == nullptr) return std::nullopt;
  GUID id{};
  std::memcpy(&id, folderId.data(), folderId.size() < sizeof id ? folderId.size() : sizeof id);
  CoTaskText path;
  HRESULT result = function(id, flags, asHandle(token), &path.text);
  if (FAILED(result)) raiseLastError();
  if (path.text == nullptr) return std::nullopt;
  return fromWide(path.text);
}

std::u16string tempFolder() {
  DWORD size = GetTempPathW(0, nullptr);
  if (size == 0) raiseLastError();
  std::u16string buffer(size, u'\0');
  DWORD length = GetTempPathW(size, wide(buffer.data()));
  if (length == 0) raiseLastError();
  if (length > size) {
    throw IoError(u"Unexpected lengths " + decimal(size) + u" and " + decimal(length));
  }
  buffer.resize(length);
  return buffer;
}

std::optional<std::u16string> tempFileName(const std::optional<std::u16string>& folder,
                                           const std::optional<std::u16string>& prefix,
                                           std::uint32_t unique) {
  if (!folder || !prefix) return std::nullopt;
  std::u16string buffer(MAX_PATH, u'\0');
  if (GetTempFileNameW(wide(*folder), wide(*prefix), unique, wide(buffer.data())) == 0) {
    raiseLastError(*folder);
  }
  return upToNul(buffer, MAX_PATH);
}

}  // namespace quor::win32
