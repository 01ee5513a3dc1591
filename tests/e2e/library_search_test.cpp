// The real quorsetup.exe run from a folder that holds whatever else was
// downloaded: libraries planted there under the names of system libraries
// are not loaded, and the image itself asks Windows for the system folder
// when it resolves what its imports need.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "e2e/support/e2e_installation.h"
#include "e2e/support/fault_run.h"
#include "tests/win32/ui_driver.h"

namespace quor::e2e {
namespace {

// Libraries that system libraries load by name once the program runs
// (under Wine user32 takes uxtheme with the first window and comctl32 for
// the message box; Windows' own take dwmapi and msftedit so), and those the
// installer loads itself with what they need in turn. Not msimg32: Wine's
// uxtheme delay-loads it, and Wine resolves delay-loaded imports in its
// default order without the process's default directories (Windows applies
// them there too).
const wchar_t* const kPlantedNames[] = {L"uxtheme",  L"comctl32", L"dwmapi", L"msftedit",
                                        L"riched20", L"usp10",    L"psapi",  L"winmm",
                                        L"msacm32"};

// Wine's own loader takes its built-in copy first; a native-first override
// for this program name gives the search order of Windows.
const std::wstring kAppDefaults = L"Software\\Wine\\AppDefaults\\quorsetup.exe";

std::wstring besideTests(const std::wstring& name) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder = path;
  return folder.substr(0, folder.rfind(L'\\') + 1) + name;
}

class PlantedLibraries : public Install {
 protected:
  void SetUp() override {
    Install::SetUp();
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    folder_ = std::wstring(temp) + L"quor-downloads";
    removeTree(folder_);
    ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
    ASSERT_TRUE(CopyFileW(setupPath().c_str(), program().c_str(), FALSE));
    const std::wstring overrides = kAppDefaults + L"\\DllOverrides";
    const std::wstring nativeFirst = L"native,builtin";
    for (const wchar_t* name : kPlantedNames) {
      ASSERT_TRUE(CopyFileW(besideTests(L"planted_library.dll").c_str(),
                            (folder_ + L"\\" + name + L".dll").c_str(), FALSE));
      ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, overrides.c_str(), name, REG_SZ,
                                nativeFirst.c_str(),
                                static_cast<DWORD>((nativeFirst.size() + 1) * sizeof(wchar_t))),
                ERROR_SUCCESS);
    }
  }
  void TearDown() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, kAppDefaults.c_str());
    removeTree(folder_);
    Install::TearDown();
  }

  std::wstring program() const { return folder_ + L"\\quorsetup.exe"; }
  std::string loaded() const {
    std::string names;
    for (const std::wstring& name : namesMatching(folder_ + L"\\*.loaded")) names += utf8(name) + " ";
    return names;
  }

  std::wstring folder_;
};

TEST_F(PlantedLibraries, SilentRunLoadsNone) {
  SetupOutcome run = runLogged(L"-silent -eulaaccepted:1004130.en", program());
  EXPECT_EQ(run.exitCode, 100u) << run.log;
  EXPECT_EQ(loaded(), "");
}

TEST_F(PlantedLibraries, RunWithTheAgreementDialogAndAMessageBoxLoadsNone) {
  SetupRun run(L"-promptafteruninstall", program());
  ASSERT_TRUE(run.started());
  for (const auto& [caption, button] :
       {std::pair{u"Quorvella End User License Agreement", u"Accept"},
        {u"Quorvella Streaming Services", u"OK"}}) {
    quor::testing::DriverResult driven = quor::testing::runDriver(
        u"--timeout 30000 \"" + std::u16string(caption) + u"\" press " + button);
    EXPECT_EQ(driven.exitCode, 0u) << driven.output;
  }
  SetupOutcome outcome = run.finish();
  EXPECT_EQ(outcome.exitCode, 100u) << outcome.log;
  EXPECT_EQ(loaded(), "");
}

// ---- the image: what it imports, and its load configuration

std::uint32_t dword(const std::string& image, std::size_t at) {
  std::uint32_t value = 0;
  if (at + 4 <= image.size()) std::memcpy(&value, image.data() + at, 4);
  return value;
}
std::uint16_t word(const std::string& image, std::size_t at) {
  std::uint16_t value = 0;
  if (at + 2 <= image.size()) std::memcpy(&value, image.data() + at, 2);
  return value;
}

// Section-mapped reading of the file's bytes by relative virtual address.
class ImageFile {
 public:
  explicit ImageFile(std::string bytes) : bytes_(std::move(bytes)) {
    pe_ = dword(bytes_, 0x3C);
    pe32_ = word(bytes_, pe_ + 24) == 0x10B;
  }
  bool valid() const { return bytes_.compare(pe_, 4, std::string("PE\0\0", 4)) == 0; }
  bool pe32() const { return pe32_; }
  // (address, size) of a data directory entry.
  std::pair<std::uint32_t, std::uint32_t> entry(int index) const {
    const std::size_t at = pe_ + 24 + (pe32_ ? 96 : 112) + 8 * static_cast<std::size_t>(index);
    return {dword(bytes_, at), dword(bytes_, at + 4)};
  }
  // The file offset of an address, or 0 when no section holds it.
  std::size_t offset(std::uint32_t rva) const {
    const std::size_t first = pe_ + 24 + word(bytes_, pe_ + 20);
    for (std::size_t i = 0; i < word(bytes_, pe_ + 6); ++i) {
      const std::size_t header = first + 40 * i;
      const std::uint32_t address = dword(bytes_, header + 12);
      if (rva >= address && rva < address + dword(bytes_, header + 8)) {
        return dword(bytes_, header + 20) + (rva - address);
      }
    }
    return 0;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
  std::size_t pe_ = 0;
  bool pe32_ = false;
};

TEST(InstallerImage, StaticImportsAreLibrariesWindowsTakesFromTheSystemFolder) {
  // The known libraries: Windows maps them from the system folder whatever
  // lies beside a program.
  const std::set<std::string> known = {
      "advapi32.dll", "comdlg32.dll", "gdi32.dll",  "imm32.dll",  "kernel32.dll", "msvcrt.dll",
      "ole32.dll",    "oleaut32.dll", "psapi.dll",  "rpcrt4.dll", "setupapi.dll", "shell32.dll",
      "shlwapi.dll",  "user32.dll",   "ws2_32.dll", "ntdll.dll"};
  const ImageFile image(readFile(setupPath()));
  ASSERT_TRUE(image.valid());
  const std::size_t descriptors = image.offset(image.entry(1).first);
  ASSERT_NE(descriptors, 0u);
  int imports = 0;
  for (std::size_t at = descriptors; dword(image.bytes(), at + 12) != 0; at += 20, ++imports) {
    std::string name = image.bytes().c_str() + image.offset(dword(image.bytes(), at + 12));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    EXPECT_TRUE(known.count(name)) << name;
  }
  EXPECT_GT(imports, 0);
}

TEST(InstallerImage, LoadConfigurationAsksForTheSystemFolderForDependencies) {
  const ImageFile image(readFile(setupPath()));
  ASSERT_TRUE(image.valid());
  const auto [address, size] = image.entry(10);
  ASSERT_NE(address, 0u) << "no load configuration entry";
  const std::size_t at = image.offset(address);
  ASSERT_NE(at, 0u);
  // DependentLoadFlags follows CSDVersion; the structure's Size must cover it.
  const std::size_t flagsAt = image.pe32() ? 0x36 : 0x4E;
  EXPECT_EQ(dword(image.bytes(), at), size);
  EXPECT_GE(size, flagsAt + 2);
  EXPECT_EQ(word(image.bytes(), at + flagsAt), LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (image.pe32()) {
    EXPECT_EQ(size, 64u);  // what Windows XP accepts
  }
}

}  // namespace
}  // namespace quor::e2e
