// The InstallFiles of a real installation: win32's file queries and
// changes, and payload content written through a FileWriteStream.
#pragma once

#include "installer/install_files.h"

namespace quor {

class WindowsInstallFiles final : public InstallFiles {
 public:
  bool exists(const FilePath& path) override;
  bool isDirectory(const FilePath& path) override;
  bool makeDirectory(const FilePath& path) override;
  bool remove(const FilePath& path) override;
  void writeFile(const FilePath& path, const Bytes& array, std::int64_t offset,
                 std::int64_t length) override;
  bool setModified(const FilePath& path, std::int64_t millis) override;
};

// The process's one instance; it keeps no state.
InstallFiles& windowsInstallFiles();

}  // namespace quor
