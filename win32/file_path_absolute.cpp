// FilePath::absoluteText, the one part of FilePath that asks the system.
#include <windows.h>

#include "win32/portable/file_path.h"
#include "win32/wide.h"

namespace quor {

namespace {

// Starts small and grows to the length the call asks for, five tries at most.
template <typename Call>
std::optional<std::u16string> grownAnswer(Call call) {
  DWORD size = 15;
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::u16string buffer(size, u'\0');
    DWORD result = call(size, win32::wide(buffer.data()));
    if (result >= 1 && result <= size - 1) return buffer.substr(0, result);
    size = result + 1;
  }
  return std::nullopt;
}

}  // namespace

std::u16string FilePath::absoluteText() const {
  if (prefix_.size() == 3 || prefix_ == u"\\\\") return text_;
  std::optional<std::u16string> answer;
  if (prefix_.empty() && segments_.empty()) {
    answer = grownAnswer([](DWORD size, wchar_t* buffer) {
      return GetCurrentDirectoryW(size, buffer);
    });
  } else {
    answer = grownAnswer([this](DWORD size, wchar_t* buffer) {
      return GetFullPathNameW(win32::wide(text_), size, buffer, nullptr);
    });
  }
  return answer ? *answer : text_;
}

}  // namespace quor
