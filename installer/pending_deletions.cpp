#include "installer/pending_deletions.h"

namespace quor {

namespace {

constexpr std::u16string_view kNtPrefix = u"\\??\\";

std::vector<std::u16string_view> texts(std::u16string_view value) {
  std::vector<std::u16string_view> out;
  std::size_t start = 0;
  while (start < value.size()) {
    std::size_t end = value.find(u'\0', start);
    if (end == std::u16string_view::npos) end = value.size();
    out.push_back(value.substr(start, end - start));
    start = end + 1;
  }
  // The list's own last NUL reads as one empty text more.
  if (out.size() % 2 == 1 && out.back().empty()) out.pop_back();
  return out;
}

}  // namespace

PendingDeletionsEdit withoutPendingDeletions(std::u16string_view value,
                                             const std::function<bool(const FilePath&)>& drop) {
  PendingDeletionsEdit edit;
  const std::vector<std::u16string_view> all = texts(value);
  for (std::size_t i = 0; i < all.size(); i += 2) {
    const std::u16string_view source = all[i];
    const std::u16string_view target = i + 1 < all.size() ? all[i + 1] : std::u16string_view();
    std::u16string_view path = source;
    if (path.starts_with(kNtPrefix)) path.remove_prefix(kNtPrefix.size());
    if (target.empty() && !path.empty() && drop(FilePath(path))) {
      edit.dropped.emplace_back(path);
      continue;
    }
    edit.kept.append(source).push_back(u'\0');
    edit.kept.append(target).push_back(u'\0');
  }
  if (!edit.kept.empty()) edit.kept.push_back(u'\0');
  return edit;
}

}  // namespace quor
