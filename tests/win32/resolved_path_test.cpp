// Spellings of one file as Windows resolves them, against other files.
#include "win32/resolved_path.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "support/expect_raises.h"
#include "win32/portable/file_path.h"
#include "win32/processes.h"
#include "win32/wide.h"

namespace quor::win32 {
namespace {

std::u16string shortForm(const std::u16string& path) {
  std::u16string buffer(MAX_PATH, u'\0');
  const DWORD length = GetShortPathNameW(wide(path), wide(buffer.data()), MAX_PATH);
  return length > 0 && length < MAX_PATH ? buffer.substr(0, length) : path;
}

TEST(ResolvedPathTest, SpellingsOfOneFileAreTheSamePath) {
  const std::u16string self = moduleFileName();
  const FilePath path(self);
  const std::u16string folder = path.parent()->text();
  std::u16string upper = self;
  for (char16_t& c : upper) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  std::u16string slashes = self;
  for (char16_t& c : slashes) {
    if (c == u'\\') c = u'/';
  }
  const std::u16string shortened = shortForm(self);
  struct Case {
    std::u16string other;
    bool same;
  };
  const Case cases[] = {
      {self, true},
      {upper, true},
      {slashes, true},
      {folder + u"\\.\\sub\\..\\" + path.name(), true},
      {shortened, true},
      {folder + u"\\other.exe", false},
      {folder + u"\\sub\\" + path.name(), false},
      {u"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sameResolvedPath(self, c.other), c.same) << quor::testing::utf8(c.other);
    EXPECT_EQ(sameResolvedPath(c.other, self), c.same) << quor::testing::utf8(c.other);
  }
  // The short form really is another spelling on this system.
  EXPECT_EQ(resolvedPath(shortened), resolvedPath(self));
}

}  // namespace
}  // namespace quor::win32
