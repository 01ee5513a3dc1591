// What the system resolves paths to, under Wine: spellings of one path
// compare the same, others do not; kinds and identities of what is there.
#include "win32/path_identity.h"

#include <windows.h>

#include "support/expect_raises.h"
#include "win32/files.h"
#include "win32/shell_folders.h"
#include "win32/wide.h"

namespace quor::win32 {
namespace {

using quor::testing::utf8;

class PathIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tempFolder() + u"quor-identity-" + decimalId() + u"-long folder name";
    CreateDirectoryW(wide(root_), nullptr);
    file_ = root_ + u"\\Some Long File Name.txt";
    HANDLE file = CreateFileW(wide(file_), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
  }
  void TearDown() override {
    DeleteFileW(wide(file_));
    RemoveDirectoryW(wide(root_));
  }
  static std::u16string decimalId() {
    const std::string digits = std::to_string(GetCurrentProcessId());
    return std::u16string(digits.begin(), digits.end());
  }
  std::u16string shortForm(const std::u16string& path) const {
    wchar_t buffer[MAX_PATH] = {};
    const DWORD length = GetShortPathNameW(wide(path), buffer, MAX_PATH);
    return fromWide(buffer, length);
  }

  std::u16string root_;
  std::u16string file_;
};

TEST_F(PathIdentityTest, SpellingsOfOnePathAreTheSamePath) {
  for (const std::u16string& spelling :
       {file_, shortForm(file_), root_ + u"\\.\\Some Long File Name.txt",
        root_ + u"\\sub\\..\\Some Long File Name.txt", root_ + u"/SOME LONG FILE NAME.TXT"}) {
    EXPECT_TRUE(samePath(spelling, file_)) << utf8(spelling);
  }
  EXPECT_TRUE(samePath(root_ + u"\\not there yet.txt", shortForm(root_) + u"\\NOT THERE YET.txt"));
  EXPECT_FALSE(samePath(root_ + u"\\Some Long File Name.tx", file_));
  EXPECT_FALSE(samePath(root_, file_));
}

TEST_F(PathIdentityTest, KindsAndIdentities) {
  EXPECT_EQ(pathKind(FilePath(file_)), PathKind::File);
  EXPECT_EQ(pathKind(FilePath(root_)), PathKind::Folder);
  EXPECT_EQ(pathKind(FilePath(root_ + u"\\gone")), PathKind::Missing);
  const std::optional<FileIdentity> identity = fileIdentity(FilePath(file_));
  ASSERT_TRUE(identity.has_value());
  EXPECT_EQ(fileIdentity(FilePath(shortForm(file_))), identity);
  EXPECT_NE(fileIdentity(FilePath(root_)), identity);
  EXPECT_FALSE(fileIdentity(FilePath(root_ + u"\\gone")).has_value());
  EXPECT_EQ(fileIndex(FilePath(file_)), identity->index);
  EXPECT_EQ(fileIndex(FilePath(root_)), fileIdentity(FilePath(root_))->index);
  EXPECT_FALSE(fileIndex(FilePath(root_ + u"\\gone")).has_value());
}

}  // namespace
}  // namespace quor::win32
