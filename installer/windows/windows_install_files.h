// The InstallFiles of a real installation: win32's file queries and
// changes; payload content goes through a FileWriteStream whose handle may
// also write attributes, so that the time is set without a second open.
#pragma once

#include "installer/install_files.h"

namespace quor {

class WindowsInstallFiles final : public InstallFiles {
 public:
  bool exists(const FilePath& path) override;
  bool isDirectory(const FilePath& path) override;
  bool makeDirectory(const FilePath& path) override;
  bool remove(const FilePath& path) override;
  bool move(const FilePath& from, const FilePath& to) override;
  void writeFile(const FilePath& path, FileContent& content,
                 std::optional<std::int64_t> modified) override;
};

// The process's one instance; it keeps no state.
InstallFiles& windowsInstallFiles();

}  // namespace quor
