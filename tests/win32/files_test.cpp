#include "win32/files.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <functional>

#include "support/expect_raises.h"
#include "win32/file_streams.h"
#include "win32/handle_count.h"
#include "win32/os_error.h"
#include "win32/shell_folders.h"
#include "win32/test_files.h"
#include "win32/wide.h"

namespace quor::win32 {
namespace {

using quor::testing::utf8;

// A fresh folder in the prefix's temporary folder, removed with its files.
class FilesTest : public testing::HandleCountTest {
 protected:
  void SetUp() override {
    HandleCountTest::SetUp();
    root_ = tempFolder() + u"quor-files-" + ascii(std::to_string(GetCurrentProcessId())) + u"-" +
            ascii(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_TRUE(makeDirectory(FilePath(root_)));
  }
  void TearDown() override {
    for (const std::u16string& name : list(FilePath(root_))) {
      std::u16string path = root_ + u"\\" + name;
      SetFileAttributesW(wide(path), FILE_ATTRIBUTE_NORMAL);
      remove(FilePath(path));
    }
    EXPECT_TRUE(remove(FilePath(root_)));
    HandleCountTest::TearDown();
  }
  std::u16string at(const std::u16string& name) const { return root_ + u"\\" + name; }
  void writeFile(const std::u16string& name, std::size_t size) {
    HANDLE file = CreateFileW(wide(at(name)), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::string bytes(size, 'x');
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(size), &written, nullptr);
    CloseHandle(file);
  }
  static std::u16string ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

  std::u16string root_;
};

TEST_F(FilesTest, QueriesAnswerWithoutRaising) {
  writeFile(u"five.bin", 5);
  FilePath file(at(u"five.bin"));
  EXPECT_TRUE(exists(file));
  EXPECT_FALSE(isDirectory(file));
  EXPECT_EQ(length(file), 5);
  EXPECT_TRUE(isDirectory(FilePath(root_)));

  FilePath missing(at(u"missing.bin"));
  EXPECT_FALSE(exists(missing));
  EXPECT_FALSE(isDirectory(missing));
  EXPECT_EQ(length(missing), 0);
  for (const char16_t* bare : {u"C:", u"Q:", u".", u"\\", u"\\\\"}) {
    EXPECT_TRUE(exists(FilePath(bare))) << utf8(bare);
  }
}

TEST_F(FilesTest, MakeDirectoryCreatesOnlyTheLastLevel) {
  EXPECT_FALSE(makeDirectory(FilePath(at(u"a\\b"))));
  EXPECT_TRUE(makeDirectory(FilePath(at(u"a"))));
  EXPECT_FALSE(makeDirectory(FilePath(at(u"a"))));
  EXPECT_TRUE(makeDirectory(FilePath(at(u"a\\b"))));
  EXPECT_FALSE(remove(FilePath(at(u"a"))));  // not empty
  EXPECT_TRUE(remove(FilePath(at(u"a\\b"))));
  EXPECT_TRUE(remove(FilePath(at(u"a"))));
}

TEST_F(FilesTest, ListsEveryNameWithAndWithoutFilter) {
  std::vector<std::u16string> expected;
  for (int i = 0; i < 20; ++i) {
    std::u16string name = u"f" + std::u16string(1, static_cast<char16_t>(u'a' + i)) + u".txt";
    writeFile(name, 1);
    expected.push_back(name);
  }
  ASSERT_TRUE(makeDirectory(FilePath(at(u"sub"))));
  expected.push_back(u"sub");
  std::vector<std::u16string> names = list(FilePath(root_));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, expected);

  std::vector<std::u16string> folders =
      list(FilePath(root_), [](const FilePath& folder, const std::u16string& name) {
        return isDirectory(FilePath(folder, name));
      });
  EXPECT_EQ(folders, std::vector<std::u16string>{u"sub"});
  EXPECT_TRUE(list(FilePath(at(u"missing"))).empty());
  EXPECT_TRUE(list(FilePath(at(u"sub"))).empty());
  EXPECT_FALSE(list(FilePath(u"C:\\")).empty());
}

TEST_F(FilesTest, LockedAndReadOnlyFilesAreNotRemoved) {
  writeFile(u"locked.bin", 1);
  std::u16string locked = at(u"locked.bin");
  HANDLE holder = CreateFileW(wide(locked), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(remove(FilePath(locked)));
  EXPECT_RAISES(removeFile(locked), OsError,
                u"[32] " + systemMessage(ERROR_SHARING_VIOLATION));
  CloseHandle(holder);
  EXPECT_TRUE(remove(FilePath(locked)));

  writeFile(u"readonly.bin", 1);
  std::u16string readOnly = at(u"readonly.bin");
  ASSERT_TRUE(SetFileAttributesW(wide(readOnly), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(remove(FilePath(readOnly)));
  try {
    removeFile(readOnly);
    ADD_FAILURE() << "removeFile of a read-only file returned";
  } catch (const OsError& failure) {
    EXPECT_EQ(failure.code(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(failure.name(), std::optional<std::u16string>(readOnly));
  }
}

DWORD WINAPI closeAfterAMoment(void* holder) {
  Sleep(300);
  CloseHandle(static_cast<HANDLE>(holder));
  return 0;
}

// A file opened without sharing for a moment, as scanners do with new files,
// is waited out by deleting, moving and writing it.
TEST_F(FilesTest, FileHeldForAMomentIsWaitedOut) {
  struct Case {
    const char* what;
    std::function<void()> operation;
    bool removesHeld;
  };
  const std::u16string held = at(u"held.bin");
  const Case cases[] = {
      {"removeFile", [&] { removeFile(held); }, true},
      {"remove", [&] { EXPECT_TRUE(remove(FilePath(held))); }, true},
      {"moveFile", [&] { moveFile(held, at(u"moved.bin"), MOVEFILE_REPLACE_EXISTING); }, true},
      {"FileWriteStream", [&] { FileWriteStream(held, WriteMode::Truncate).close(); }, false},
  };
  // No SCOPED_TRACE: its first use makes a kernel object the count would see.
  for (const Case& test : cases) {
    writeFile(u"held.bin", 4);
    HANDLE holder = CreateFileW(wide(held), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    // A thread of the system's own: the C++ library's first thread keeps a
    // handle of its own, which the handle count would take for a leak.
    HANDLE release = CreateThread(nullptr, 0, &closeAfterAMoment, holder, 0, nullptr);
    ASSERT_NE(release, nullptr);
    test.operation();
    WaitForSingleObject(release, INFINITE);
    CloseHandle(release);
    EXPECT_EQ(exists(FilePath(held)), !test.removesHeld) << test.what;
    if (!test.removesHeld) {
      EXPECT_EQ(length(FilePath(held)), 0) << test.what;
    }
    remove(FilePath(held));
    remove(FilePath(at(u"moved.bin")));
  }
}

TEST_F(FilesTest, RaisingOperationsOnTexts) {
  removeFile(std::nullopt);
  removeDirectory(std::nullopt);
  moveFile(std::nullopt, u"x", 0);
  EXPECT_RAISES(removeFile(at(u"missing")), OsError, u"[2] " + systemMessage(2));
  EXPECT_RAISES(removeDirectory(at(u"missing")), OsError, u"[2] " + systemMessage(2));

  writeFile(u"from.bin", 3);
  moveFile(at(u"from.bin"), at(u"to.bin"), 0);
  EXPECT_FALSE(exists(FilePath(at(u"from.bin"))));
  EXPECT_EQ(length(FilePath(at(u"to.bin"))), 3);
  writeFile(u"from.bin", 1);
  EXPECT_RAISES(moveFile(at(u"from.bin"), at(u"to.bin"), 0), OsError,
                u"[183] " + systemMessage(ERROR_ALREADY_EXISTS));
  moveFile(at(u"from.bin"), at(u"to.bin"), MOVEFILE_REPLACE_EXISTING);
  EXPECT_EQ(length(FilePath(at(u"to.bin"))), 1);
  removeFile(at(u"to.bin"));
  EXPECT_FALSE(exists(FilePath(at(u"to.bin"))));
}

void restorePendingRenames(const std::u16string& value) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager", 0,
                    KEY_SET_VALUE, &key) != ERROR_SUCCESS) {
    return;
  }
  if (value.empty()) {
    RegDeleteValueW(key, L"PendingFileRenameOperations");
  } else {
    RegSetValueExW(key, L"PendingFileRenameOperations", 0, REG_MULTI_SZ,
                   reinterpret_cast<const BYTE*>(value.data()),
                   static_cast<DWORD>(value.size() * 2));
  }
  RegCloseKey(key);
}

TEST_F(FilesTest, DelayUntilRebootIsRecorded) {
  std::u16string before = ::quor::testing::pendingFileRenames();
  writeFile(u"in-use.dll", 1);
  moveFile(at(u"in-use.dll"), std::nullopt, MOVEFILE_DELAY_UNTIL_REBOOT);
  std::u16string after = ::quor::testing::pendingFileRenames();
  restorePendingRenames(before);
  EXPECT_NE(after.find(u"quor-files-"), std::u16string::npos) << utf8(after);
  EXPECT_NE(after.find(u"in-use.dll"), std::u16string::npos);
  EXPECT_TRUE(exists(FilePath(at(u"in-use.dll"))));
}

TEST_F(FilesTest, SetModifiedWritesTheLastWriteTime) {
  writeFile(u"dated.bin", 1);
  const std::int64_t millis = 1301489700000;  // 2011-03-30 12:55 UTC
  ASSERT_TRUE(setModified(FilePath(at(u"dated.bin")), millis));
  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExW(wide(at(u"dated.bin")), GetFileExInfoStandard, &data));
  std::uint64_t ticks = (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                        data.ftLastWriteTime.dwLowDateTime;
  EXPECT_EQ(ticks, static_cast<std::uint64_t>(millis + 11644473600000) * 10000);
  EXPECT_FALSE(setModified(FilePath(at(u"missing.bin")), millis));
}

TEST_F(FilesTest, AbsoluteTextGrowsItsBuffer) {
  wchar_t current[MAX_PATH];
  DWORD length = GetCurrentDirectoryW(MAX_PATH, current);
  std::u16string here = fromWide(current, length);
  EXPECT_EQ(utf8(FilePath(u".").absoluteText()), utf8(here));
  std::u16string relative = u"some\\rather\\long\\relative\\name.txt";
  std::u16string expected = here + (here.back() == u'\\' ? u"" : u"\\") + relative;
  EXPECT_EQ(utf8(FilePath(relative).absoluteText()), utf8(expected));
  EXPECT_EQ(utf8(FilePath(u"c:/kept/as/it/is/..").absoluteText()), "C:\\kept\\as\\it");
  EXPECT_EQ(utf8(FilePath(u"\\\\server\\share").absoluteText()), "\\\\server\\share");
  EXPECT_EQ(utf8(FilePath(u"\\x").absoluteText()).substr(1), ":\\x");
}

TEST_F(FilesTest, SpecialFoldersAndTemporaryNames) {
  std::optional<std::u16string> appData = folderPath(CSIDL_APPDATA, 0, SHGFP_TYPE_CURRENT);
  ASSERT_TRUE(appData.has_value());
  EXPECT_TRUE(isDirectory(FilePath(*appData)));
  EXPECT_FALSE(folderPath(0x7ff0, 0, SHGFP_TYPE_CURRENT).has_value());

  const GUID localLow = FOLDERID_LocalAppDataLow;
  Bytes id(reinterpret_cast<const std::uint8_t*>(&localLow),
           reinterpret_cast<const std::uint8_t*>(&localLow) + sizeof localLow);
  std::optional<std::u16string> low = knownFolderPath(id, KF_FLAG_CREATE, 0);
  ASSERT_TRUE(low.has_value());
  EXPECT_EQ(utf8(FilePath(*low).name()), "LocalLow");
  Bytes unknown(16, 0x5a);
  bool raised = false;
  try {
    knownFolderPath(unknown, 0, 0);
  } catch (const OsError&) {
    raised = true;
  }
  EXPECT_TRUE(raised);

  std::u16string temp = tempFolder();
  EXPECT_EQ(temp.back(), u'\\');
  std::optional<std::u16string> name = tempFileName(root_, u"quo", 0);
  ASSERT_TRUE(name.has_value());
  EXPECT_EQ(utf8(FilePath(*name).parent()->text()), utf8(FilePath(root_).text()));
  EXPECT_TRUE(exists(FilePath(*name)));
  EXPECT_FALSE(tempFileName(std::nullopt, u"quo", 0).has_value());
  EXPECT_FALSE(tempFileName(root_, std::nullopt, 0).has_value());
  EXPECT_RAISES(tempFileName(at(u"missing"), u"quo", 0), OsError,
                u"[267] " + systemMessage(ERROR_DIRECTORY));
}

}  // namespace
}  // namespace quor::win32
