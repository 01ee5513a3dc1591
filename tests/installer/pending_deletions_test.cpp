// Dropping pending reboot deletions of the paths a run writes, over the
// registry's form of the list.
#include "installer/pending_deletions.h"

#include <gtest/gtest.h>

#include "installer/owner_check.h"
#include "support/expect_raises.h"

namespace quor {
namespace {

using testing::utf8;
using namespace std::string_literals;

bool inProductFolder(const FilePath& path) {
  return liesWithin(path, FilePath(u"C:\\App\\Quorvella"));
}

TEST(PendingDeletionsTest, DeletionsOfTheWrittenPathsGoRenamesAndOthersStay) {
  struct Case {
    const char* what;
    std::u16string value;
    std::u16string kept;
    std::vector<std::u16string> dropped;
  };
  const Case cases[] = {
      {"nothing waits", u""s, u""s, {}},
      {"one deletion of a written file",
       u"\\??\\C:\\App\\Quorvella\\client.exe\0\0\0"s, u""s, {u"C:\\App\\Quorvella\\client.exe"}},
      {"the folder itself, in another case",
       u"\\??\\c:\\app\\QUORVELLA\0\0\0"s, u""s, {u"c:\\app\\QUORVELLA"}},
      {"another program's deletion and a rename stay",
       u"\\??\\C:\\Other\\a.txt\0\0\\??\\C:\\App\\Quorvella\\x.dll\0\\??\\C:\\App\\Quorvella\\y.dll\0"
       u"\\??\\C:\\App\\Quorvella\\z.dll\0\0\0"s,
       u"\\??\\C:\\Other\\a.txt\0\0\\??\\C:\\App\\Quorvella\\x.dll\0\\??\\C:\\App\\Quorvella\\y.dll\0\0"s,
       {u"C:\\App\\Quorvella\\z.dll"}},
      {"a name that only begins like the folder stays",
       u"\\??\\C:\\App\\QuorvellaOld\\a.dll\0\0\0"s, u"\\??\\C:\\App\\QuorvellaOld\\a.dll\0\0\0"s, {}},
      {"a list without its last NUL",
       u"\\??\\C:\\App\\Quorvella\\a.dll\0\0\\??\\C:\\Other\\b\0"s, u"\\??\\C:\\Other\\b\0\0\0"s,
       {u"C:\\App\\Quorvella\\a.dll"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PendingDeletionsEdit edit = withoutPendingDeletions(c.value, inProductFolder);
    EXPECT_EQ(edit.kept, c.kept) << utf8(edit.kept);
    EXPECT_EQ(edit.dropped, c.dropped);
  }
}

}  // namespace
}  // namespace quor
