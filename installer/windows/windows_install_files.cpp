#include "installer/windows/windows_install_files.h"

#include <cstdint>

#include "installer/payload_archive.h"
#include "win32/file_streams.h"
#include "runtime/failures.h"
#include "win32/files.h"

namespace quor {

bool WindowsInstallFiles::exists(const FilePath& path) { return win32::exists(path); }

bool WindowsInstallFiles::isDirectory(const FilePath& path) { return win32::isDirectory(path); }

bool WindowsInstallFiles::makeDirectory(const FilePath& path) {
  return win32::makeDirectory(path);
}

bool WindowsInstallFiles::remove(const FilePath& path) { return win32::remove(path); }

bool WindowsInstallFiles::move(const FilePath& from, const FilePath& to) {
  constexpr std::uint32_t kReplaceExisting = 0x1;  // MOVEFILE_REPLACE_EXISTING
  constexpr std::uint32_t kCopyAllowed = 0x2;      // MOVEFILE_COPY_ALLOWED
  try {
    win32::moveFile(from.text(), to.text(), kReplaceExisting | kCopyAllowed);
    return true;
  } catch (const IoError&) {
    return false;
  }
}

// A time that cannot be set is passed over; the content stands.
void WindowsInstallFiles::writeFile(const FilePath& path, FileContent& content,
                                    std::optional<std::int64_t> modified) {
  win32::FileWriteStream stream(path.text(), win32::WriteMode::TruncateWithTimes);
  for (FileContent::Piece piece = content.next(); piece.length > 0; piece = content.next()) {
    stream.write(*piece.array, piece.offset, piece.length);
  }
  if (const std::optional<std::uint64_t> ticks =
          modified ? fileTimeFromMillis(*modified) : std::nullopt) {
    stream.setLastWriteTime(*ticks);
  }
  stream.close();
}

InstallFiles& windowsInstallFiles() {
  // Created on the first call and owned here, so callers must not delete it.
  static WindowsInstallFiles files;
  return files;
}

}  // namespace quor
