#include "installer/windows/windows_path_facts.h"

#include "win32/path_identity.h"

namespace quor {

namespace {

class WindowsPathFacts final : public PathFacts {
 public:
  std::optional<FilePath> resolve(const FilePath& path) override {
    return win32::resolvedPath(path.text());
  }
  std::optional<FilePath> full(const FilePath& path) override {
    return win32::fullPath(path.text());
  }
  PathKind kind(const FilePath& path) override { return win32::pathKind(path); }
  std::optional<FileIdentity> identity(const FilePath& path) override {
    return win32::fileIdentity(path);
  }
  std::optional<std::uint64_t> index(const FilePath& path) override {
    return win32::fileIndex(path);
  }
};

}  // namespace

PathFacts& windowsPathFacts() {
  static WindowsPathFacts facts;
  return facts;
}

}  // namespace quor
