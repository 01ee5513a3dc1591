#include "installer/windows/windows_install_files.h"

#include "win32/file_streams.h"
#include "win32/files.h"

namespace quor {

bool WindowsInstallFiles::exists(const FilePath& path) { return win32::exists(path); }

bool WindowsInstallFiles::isDirectory(const FilePath& path) { return win32::isDirectory(path); }

bool WindowsInstallFiles::makeDirectory(const FilePath& path) {
  return win32::makeDirectory(path);
}

bool WindowsInstallFiles::remove(const FilePath& path) { return win32::remove(path); }

void WindowsInstallFiles::writeFile(const FilePath& path, const Bytes& array, std::int64_t offset,
                                    std::int64_t length) {
  win32::writeFileBytes(path.text(), array, offset, length);
}

bool WindowsInstallFiles::setModified(const FilePath& path, std::int64_t millis) {
  return win32::setModified(path, millis);
}

InstallFiles& windowsInstallFiles() {
  static WindowsInstallFiles files;
  return files;
}

}  // namespace quor
