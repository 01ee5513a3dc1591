// An in-memory InstallFiles for the native tests and the fuzz target: a
// tree of folders and files keyed by path text (case-blind), with paths
// that refuse to be written a set number of times, and a trace of calls.
// The same behaviours run against Wine's real files in tests/installer/windows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "formats/bytes.h"
#include "installer/install_files.h"
#include "runtime/failures.h"

namespace quor::testing {

// One buffer handed over as a single piece.
class WholeContent final : public FileContent {
 public:
  explicit WholeContent(Bytes bytes) : bytes_(std::move(bytes)) {}
  Piece next() override {
    if (given_) return {};
    given_ = true;
    return {&bytes_, 0, static_cast<std::int64_t>(bytes_.size())};
  }

 private:
  Bytes bytes_;
  bool given_ = false;
};

class MemoryInstallFiles final : public InstallFiles {
 public:
  struct Entry {
    bool directory = false;
    Bytes content;
    std::int64_t modified = -1;
  };

  MemoryInstallFiles() { addFolder(FilePath(u"C:\\")); }

  void addFolder(const FilePath& path) { entries_[key(path)] = Entry{true, {}, -1}; }
  void addFile(const FilePath& path, Bytes content = {}) {
    entries_[key(path)] = Entry{false, std::move(content), -1};
  }
  // The next `times` writes of the path fail with a sharing violation.
  void blockWrites(const FilePath& path, int times) { blocked_[key(path)] = times; }
  // The next `times` writes of the path take the whole content, then fail
  // as on a full disk.
  void fillDiskAt(const FilePath& path, int times) { full_[key(path)] = times; }
  // The longest piece any write was handed.
  std::int64_t longestPiece() const { return longestPiece_; }

  const Entry* find(const FilePath& path) const {
    auto found = entries_.find(key(path));
    return found == entries_.end() ? nullptr : &found->second;
  }
  std::size_t count() const { return entries_.size(); }
  // "mkdir X", "write X", "time X", "remove X", "move X Y" in call order.
  const std::vector<std::u16string>& calls() const { return calls_; }

  bool exists(const FilePath& path) override {
    return (path.segments().empty() && path.prefix().size() <= 2) || find(path) != nullptr;
  }
  bool isDirectory(const FilePath& path) override {
    const Entry* entry = find(path);
    return entry != nullptr && entry->directory;
  }
  bool makeDirectory(const FilePath& path) override {
    calls_.push_back(u"mkdir " + path.text());
    if (exists(path) || !parentIsFolder(path)) return false;
    addFolder(path);
    return true;
  }
  bool remove(const FilePath& path) override {
    calls_.push_back(u"remove " + path.text());
    const Entry* entry = find(path);
    if (entry == nullptr || (entry->directory && hasChildren(path))) return false;
    entries_.erase(key(path));
    return true;
  }
  bool move(const FilePath& from, const FilePath& to) override {
    calls_.push_back(u"move " + from.text() + u" " + to.text());
    const Entry* entry = find(from);
    if (entry == nullptr || entry->directory || isDirectory(to) || !parentIsFolder(to)) return false;
    Entry moved = *entry;
    entries_.erase(key(from));
    entries_[key(to)] = std::move(moved);
    return true;
  }
  void writeFile(const FilePath& path, FileContent& content,
                 std::optional<std::int64_t> modified) override {
    calls_.push_back(u"write " + path.text());
    if (takeTurn(blocked_, path)) {
      throw OsError(32, u"The process cannot access the file because it is being used by another process.", path.text());
    }
    if (isDirectory(path) || !parentIsFolder(path)) {
      throw OsError(3, u"The system cannot find the path specified.", path.text());
    }
    Bytes written;
    for (FileContent::Piece piece = content.next(); piece.length > 0; piece = content.next()) {
      longestPiece_ = std::max(longestPiece_, piece.length);
      const auto start = piece.array->begin() + piece.offset;
      written.insert(written.end(), start, start + piece.length);
    }
    if (takeTurn(full_, path)) {
      addFile(path, Bytes(written.begin(), written.begin() + written.size() / 2));
      throw OsError(112, u"There is not enough space on the disk.", path.text());
    }
    addFile(path, std::move(written));
    if (modified) {
      calls_.push_back(u"time " + path.text());
      entries_[key(path)].modified = *modified;
    }
  }

 private:
  static std::u16string key(const FilePath& path) {
    std::u16string folded = path.text();
    for (char16_t& unit : folded) {
      if (unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - u'a' + u'A');
    }
    return folded;
  }
  // Whether the path has a failure left in the set, taking one.
  static bool takeTurn(std::map<std::u16string, int>& failures, const FilePath& path) {
    auto found = failures.find(key(path));
    if (found == failures.end() || found->second == 0) return false;
    --found->second;
    return true;
  }
  bool parentIsFolder(const FilePath& path) {
    const std::optional<FilePath> parent = path.parent();
    return parent && exists(*parent) && (parent->segments().empty() || isDirectory(*parent));
  }
  bool hasChildren(const FilePath& folder) const {
    for (const auto& [name, entry] : entries_) {
      const FilePath path(name);
      const std::optional<FilePath> parent = path.parent();
      if (parent && key(*parent) == key(folder) && !(path == folder)) return true;
    }
    return false;
  }

  std::map<std::u16string, Entry> entries_;
  std::map<std::u16string, int> blocked_;
  std::map<std::u16string, int> full_;
  std::int64_t longestPiece_ = 0;
  std::vector<std::u16string> calls_;
};

}  // namespace quor::testing
