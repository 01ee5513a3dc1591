#include "installer/windows/windows_install_files.h"

#include <windows.h>

#include <cstdint>

#include "installer/payload_archive.h"
#include "win32/file_streams.h"
#include "win32/files.h"
#include "win32/os_error.h"
#include "win32/wide.h"

namespace quor {

bool WindowsInstallFiles::exists(const FilePath& path) { return win32::exists(path); }

bool WindowsInstallFiles::isDirectory(const FilePath& path) { return win32::isDirectory(path); }

bool WindowsInstallFiles::makeDirectory(const FilePath& path) {
  return win32::makeDirectory(path);
}

bool WindowsInstallFiles::remove(const FilePath& path) { return win32::remove(path); }

// The stream's write mode, plus FILE_WRITE_ATTRIBUTES: under Wine a second
// open only for the time costs as much as writing a small file.
void WindowsInstallFiles::writeFile(const FilePath& path, const Bytes& array, std::int64_t offset,
                                    std::int64_t length, std::optional<std::int64_t> modified) {
  const std::u16string& text = path.text();
  HANDLE file = CreateFileW(win32::wide(text), FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) win32::raiseFileOpenError(text);
  win32::FileWriteStream stream(static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(file)),
                                text);
  stream.write(array, offset, length);
  if (const std::optional<std::uint64_t> ticks =
          modified ? fileTimeFromMillis(*modified) : std::nullopt) {
    const FILETIME written{static_cast<DWORD>(*ticks), static_cast<DWORD>(*ticks >> 32)};
    SetFileTime(file, nullptr, nullptr, &written);
  }
  stream.close();
}

InstallFiles& windowsInstallFiles() {
  static WindowsInstallFiles files;
  return files;
}

}  // namespace quor
