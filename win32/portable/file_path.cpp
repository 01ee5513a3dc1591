#include "win32/portable/file_path.h"

#include <algorithm>

#include "formats/unicode_tables.h"

namespace quor {

namespace {

struct Parsed {
  std::u16string prefix;
  std::u16string rest;
};

Parsed splitPrefix(std::u16string_view text) {
  Parsed parsed;
  if (text.size() >= 2 && text[1] == u':') {
    parsed.prefix = {static_cast<char16_t>(toUpperCase(text[0])), u':'};
    parsed.rest = text.substr(2);
  } else if (text.size() >= 2 && text[0] == u'\\' && text[1] == u'\\') {
    parsed.prefix = u"\\";
    parsed.rest = text.substr(1);
  } else {
    parsed.rest = text;
  }
  for (char16_t& c : parsed.rest) {
    if (c == u'/') c = u'\\';
  }
  if (!parsed.rest.empty() && parsed.rest[0] == u'\\') {
    parsed.prefix += u'\\';
    parsed.rest.erase(0, 1);
  }
  return parsed;
}

// Empty and "." segments go; ".." removes the segment kept before it unless
// there is none or that one is itself "..".
void appendNormalized(std::vector<std::u16string>& segments, std::u16string_view rest) {
  // Paths are built by the hundred in a removal: one allocation for the list.
  segments.reserve(segments.size() + 1 + std::count(rest.begin(), rest.end(), u'\\'));
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = rest.find(u'\\', start);
    if (end == std::u16string_view::npos) end = rest.size();
    std::u16string_view segment = rest.substr(start, end - start);
    if (segment == u"..") {
      if (segments.empty() || segments.back() == u"..") {
        segments.emplace_back(segment);
      } else {
        segments.pop_back();
      }
    } else if (!segment.empty() && segment != u".") {
      segments.emplace_back(segment);
    }
    start = end + 1;
  }
}

std::u16string joined(const std::vector<std::u16string>& segments) {
  std::u16string out;
  for (const std::u16string& segment : segments) {
    if (!out.empty()) out += u'\\';
    out += segment;
  }
  return out;
}

}  // namespace

FilePath::FilePath(std::u16string_view text) {
  Parsed parsed = splitPrefix(text);
  prefix_ = std::move(parsed.prefix);
  appendNormalized(segments_, parsed.rest);
  finish();
}

FilePath::FilePath(const FilePath& parent, std::u16string_view name)
    : prefix_(parent.prefix_) {
  Parsed parsed = splitPrefix(name);
  // Re-normalizing the joined segments lets a leading ".." of the name
  // consume the parent's last segment.
  appendNormalized(segments_, joined(parent.segments_) + u"\\" + parsed.rest);
  finish();
}

FilePath::FilePath(const std::optional<std::u16string>& parent, std::u16string_view name)
    : FilePath(parent ? FilePath(FilePath(*parent), name) : FilePath(name)) {}

FilePath::FilePath(std::u16string prefix, std::vector<std::u16string> segments)
    : prefix_(std::move(prefix)), segments_(std::move(segments)) {
  finish();
}

void FilePath::finish() {
  if (prefix_.empty() && segments_.empty()) {
    text_ = u".";
  } else {
    std::size_t size = prefix_.size() + segments_.size();
    for (const std::u16string& segment : segments_) size += segment.size();
    text_.reserve(size);
    text_ = prefix_;
    for (std::size_t i = 0; i < segments_.size(); ++i) {
      if (i > 0) text_ += u'\\';
      text_ += segments_[i];
    }
  }
  folded_.reserve(text_.size());
  std::uint32_t h = 0;
  for (char16_t c : text_) {
    char16_t lower = static_cast<char16_t>(toLowerCase(c));
    folded_ += lower;
    h = 31 * h + lower;
  }
  hash_ = h;
}

std::optional<FilePath> FilePath::parent() const {
  if (segments_.empty() || segments_.front() == u"..") return std::nullopt;
  return FilePath(prefix_, std::vector<std::u16string>(segments_.begin(), segments_.end() - 1));
}

std::u16string FilePath::name() const { return segments_.empty() ? u"" : segments_.back(); }

bool operator==(const FilePath& a, const FilePath& b) { return a.folded_ == b.folded_; }

}  // namespace quor
