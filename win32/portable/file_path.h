// FilePath: an immutable Windows path, a prefix ("", "C:", "C:\", "\" or
// "\\") and normalized name segments. Pure: builds and is tested natively;
// only absoluteText asks the system and exists in Windows builds alone.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quor {

class FilePath {
 public:
  // Forward slashes count as backslashes; a drive letter is made upper case.
  explicit FilePath(std::u16string_view text);
  // The parent's prefix with the parent's and the name's segments; the
  // name's own prefix is ignored.
  FilePath(const FilePath& parent, std::u16string_view name);
  // Without a parent the name is parsed alone.
  FilePath(const std::optional<std::u16string>& parent, std::u16string_view name);

  const std::u16string& prefix() const { return prefix_; }
  const std::vector<std::u16string>& segments() const { return segments_; }
  // None when there are no segments or the first one is "..".
  std::optional<FilePath> parent() const;
  // The last segment, "" when there is none.
  std::u16string name() const;
  // The prefix and the segments joined by backslashes; "." for an empty path.
  const std::u16string& text() const { return text_; }
  // The full path as the system resolves it (GetFullPathNameW); the text form
  // when that fails. Windows builds only (win32/file_path_absolute.cpp).
  std::u16string absoluteText() const;
  // Computed from the lower-cased text form, so it agrees with ==.
  std::size_t hash() const { return hash_; }

  // Equal text forms ignoring letter case.
  friend bool operator==(const FilePath& a, const FilePath& b);

 private:
  FilePath(std::u16string prefix, std::vector<std::u16string> segments);
  void finish();

  std::u16string prefix_;
  std::vector<std::u16string> segments_;
  std::u16string text_;
  std::u16string folded_;
  std::size_t hash_ = 0;
};

}  // namespace quor

template <>
struct std::hash<quor::FilePath> {
  std::size_t operator()(const quor::FilePath& path) const { return path.hash(); }
};
