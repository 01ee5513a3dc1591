#include "win32/library_loader.h"

#include <windows.h>

#include "support/expect_raises.h"
#include "win32/late_bound.h"
#include "win32/os_error.h"
#include "win32/portable/file_path.h"
#include "win32/processes.h"
#include "win32/wide.h"

namespace quor::win32 {
namespace {

// A library planted beside the executable, as in a download folder: a copy
// of the test helper (any PE image loads) under a name no system folder has.
class PlantedLibrary {
 public:
  PlantedLibrary() {
    FilePath folder = *FilePath(moduleFileName()).parent();
    path_ = FilePath(folder, u"quorplanted.dll").text();
    CopyFileW(wide(FilePath(folder, u"win32_test_helper.exe").text()), wide(path_), FALSE);
  }
  ~PlantedLibrary() { DeleteFileW(wide(path_)); }

 private:
  std::u16string path_;
};

TEST(LibraryLoader, LoadsFromTheSystemFolderOnly) {
  EXPECT_EQ(loadLibrary(std::nullopt), 0);
  PlantedLibrary planted;
  // The default search order would take it from the executable's folder.
  HMODULE byDefault = LoadLibraryW(L"quorplanted.dll");
  ASSERT_NE(byDefault, nullptr);
  FreeLibrary(byDefault);

  for (bool searchFlags : {true, false}) {
    detail::setSafeSearchFlagsForTest(searchFlags);
    EXPECT_NE(loadLibrary(u"Riched20.dll"), 0);
    EXPECT_NE(loadLibrary(u"shell32.dll"), 0);
    EXPECT_RAISES(loadLibrary(u"quorplanted.dll"), OsError,
                  u"[126] " + systemMessage(ERROR_MOD_NOT_FOUND));
  }
  detail::setSafeSearchFlagsForTest(true);
  EXPECT_EQ(lookupFunction(u"quorplanted.dll", "wmain"), nullptr);
}

TEST(LibraryLoader, LooksUpFunctionsAndReportsAbsence) {
  EXPECT_NE(lookupFunction(u"Kernel32.dll", "IsWow64Process"), nullptr);
  EXPECT_NE(lookupFunction(u"kernel32.DLL", "GetNativeSystemInfo"), nullptr);
  SetLastError(0);
  EXPECT_EQ(lookupFunction(u"Kernel32.dll", "QuorNoSuchFunction"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
  SetLastError(0);
  EXPECT_EQ(lookupFunction(u"quor_missing_library.dll", "Anything"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
}

TEST(LibraryLoader, FunctionSlotKeepsItsAnswer) {
  using Function = BOOL WINAPI();
  LateBoundFunction<Function> missing(u"Comctl32.dll", "QuorNoSuchIconFunction");
  EXPECT_FALSE(missing.lookedUp());
  EXPECT_EQ(missing.get(), nullptr);
  EXPECT_TRUE(missing.lookedUp());
  SetLastError(0);
  EXPECT_EQ(missing.get(), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));

  LateBoundFunction<Function> present(u"Comctl32.dll", "InitCommonControls");
  EXPECT_NE(present.get(), nullptr);
  present.markUnavailable();
  EXPECT_EQ(present.get(), nullptr);
  present.forget();
  EXPECT_NE(present.get(), nullptr);
}

}  // namespace
}  // namespace quor::win32
