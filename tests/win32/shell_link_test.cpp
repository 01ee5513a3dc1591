#include "win32/shell_link.h"

#include <windows.h>
#include <shlobj.h>

#include "support/expect_raises.h"
#include "win32/portable/shortcut_spec.h"
#include "win32/wide.h"

namespace quor::win32 {
namespace {

using ::quor::testing::utf8;

struct ReadLink {
  std::u16string path;
  std::u16string arguments;
  std::u16string workingFolder;
  std::u16string iconPath;
  int iconIndex = -1;
};

// Through the shell's own link object, independent of ShellLink.
ReadLink readLink(const std::u16string& file) {
  ReadLink out;
  CoInitialize(nullptr);
  IShellLinkW* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                 __uuidof(IShellLinkW), reinterpret_cast<void**>(&link)))) {
    IPersistFile* persist = nullptr;
    if (SUCCEEDED(link->QueryInterface(__uuidof(IPersistFile), reinterpret_cast<void**>(&persist)))) {
      EXPECT_EQ(persist->Load(wide(file), STGM_READ), S_OK) << utf8(file);
      persist->Release();
    }
    wchar_t text[1024];
    if (link->GetPath(text, 1024, nullptr, SLGP_RAWPATH) == S_OK) out.path = fromWide(text);
    if (link->GetArguments(text, 1024) == S_OK) out.arguments = fromWide(text);
    if (link->GetWorkingDirectory(text, 1024) == S_OK) out.workingFolder = fromWide(text);
    if (link->GetIconLocation(text, 1024, &out.iconIndex) == S_OK) out.iconPath = fromWide(text);
    link->Release();
  }
  CoUninitialize();
  return out;
}

// True when this thread has no COM left initialized.
bool comIsUninitialized() {
  HRESULT result = CoInitialize(nullptr);
  if (SUCCEEDED(result)) CoUninitialize();
  return result == S_OK;
}

void touch(const std::u16string& file) {
  HANDLE handle = CreateFileW(wide(file), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  CloseHandle(handle);
}

class ShellLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    // Wine would start its menu builder for every saved link.
    SetEnvironmentVariableW(L"WINEDLLOVERRIDES", L"winemenubuilder.exe=d");
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    root_ = fromWide(temp) + u"quor-links-" + ascii(GetCurrentProcessId());
    install_ = root_ + u"\\Install Folder";
    start_ = root_ + u"\\Programs\\Quorvella";
    CreateDirectoryW(wide(root_), nullptr);
    CreateDirectoryW(wide(install_), nullptr);
    CreateDirectoryW(wide(root_ + u"\\Programs"), nullptr);
    CreateDirectoryW(wide(start_), nullptr);
    client_ = install_ + u"\\QuorvellaClient.exe";
    for (const char16_t* name : {u"\\QuorvellaClient.exe", u"\\eula.rtf", u"\\custom.ico",
                                 u"\\custom-error.ico"}) {
      touch(install_ + name);
    }
  }
  void TearDown() override {
    for (const std::u16string& folder : {start_, install_}) {
      WIN32_FIND_DATAW found;
      HANDLE find = FindFirstFileW(wide(folder + u"\\*"), &found);
      if (find == INVALID_HANDLE_VALUE) continue;
      do {
        DeleteFileW(wide(folder + u"\\" + fromWide(found.cFileName)));
      } while (FindNextFileW(find, &found));
      FindClose(find);
      RemoveDirectoryW(wide(folder));
    }
    RemoveDirectoryW(wide(root_ + u"\\Programs"));
    RemoveDirectoryW(wide(root_));
  }

  static std::u16string ascii(DWORD n) {
    std::u16string text;
    for (char c : std::to_string(n)) text.push_back(static_cast<char16_t>(c));
    return text;
  }

  std::u16string root_, install_, start_, client_;
};

TEST_F(ShellLinks, StartMenuLinksReadBackThroughTheShell) {
  for (bool customIcon : {false, true}) {
    SCOPED_TRACE(customIcon ? "custom icon" : "client icon");
    StartMenuNames names{u"Quorvella", u"Licence", u"Uninstall Quorvella"};
    auto shortcuts = startMenuShortcuts(start_, install_, client_, names, customIcon);
    for (const ShortcutSpec& shortcut : shortcuts) writeShortcutLink(shortcut);
    EXPECT_TRUE(comIsUninitialized());

    ReadLink product = readLink(start_ + u"\\Quorvella.lnk");
    EXPECT_EQ(utf8(product.path), utf8(client_));
    EXPECT_EQ(utf8(product.arguments), "-inv:startmenu");
    EXPECT_EQ(utf8(product.workingFolder), utf8(install_));
    EXPECT_EQ(utf8(product.iconPath), customIcon ? utf8(install_ + u"\\custom.ico") : "");
    EXPECT_EQ(product.iconIndex, 0);

    ReadLink license = readLink(start_ + u"\\Licence.lnk");
    EXPECT_EQ(utf8(license.path), utf8(install_ + u"\\eula.rtf"));
    EXPECT_EQ(utf8(license.arguments), "");
    EXPECT_EQ(utf8(license.workingFolder), utf8(install_));
    EXPECT_EQ(utf8(license.iconPath), "");

    ReadLink uninstall = readLink(start_ + u"\\Uninstall Quorvella.lnk");
    EXPECT_EQ(utf8(uninstall.path), utf8(client_));
    EXPECT_EQ(utf8(uninstall.arguments), "-inv:startmenu -uninstall -launchrunonce:false");
    EXPECT_EQ(utf8(uninstall.workingFolder), utf8(install_));
    EXPECT_EQ(utf8(uninstall.iconPath),
              utf8(customIcon ? install_ + u"\\custom-error.ico" : client_));
    EXPECT_EQ(uninstall.iconIndex, customIcon ? 0 : 1);
  }
}

TEST_F(ShellLinks, FailedSaveIsRaisedAndComIsUninitialized) {
  ShortcutSpec shortcut{root_ + u"\\missing folder\\x.lnk", install_, client_, std::nullopt,
                    std::nullopt};
  bool raised = false;
  try {
    writeShortcutLink(shortcut);
  } catch (const OsError& failure) {
    raised = true;
    EXPECT_LT(failure.code(), 0) << "an HRESULT";
  }
  EXPECT_TRUE(raised);
  EXPECT_TRUE(comIsUninitialized());
  EXPECT_EQ(GetFileAttributesW(wide(shortcut.linkFile)), INVALID_FILE_ATTRIBUTES);
}

DWORD WINAPI closeAfterAMoment(void* holder) {
  Sleep(300);
  CloseHandle(static_cast<HANDLE>(holder));
  return 0;
}

// A link file held without sharing for a moment (a scanner looking at the
// old one) is written once it is let go.
TEST_F(ShellLinks, LinkFileHeldForAMomentIsWaitedOut) {
  const std::u16string file = start_ + u"\\held.lnk";
  touch(file);
  HANDLE holder = CreateFileW(wide(file), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  HANDLE release = CreateThread(nullptr, 0, &closeAfterAMoment, holder, 0, nullptr);
  ASSERT_NE(release, nullptr);
  {
    ShellLink link;
    link.setPath(client_);
    link.save(file, false);
  }
  WaitForSingleObject(release, INFINITE);
  CloseHandle(release);
  EXPECT_EQ(utf8(readLink(file).path), utf8(client_));
}

TEST_F(ShellLinks, LinkObjectSetsOnlyWhatItIsGiven) {
  {
    ShellLink link;
    link.setPath(client_);
    link.save(start_ + u"\\bare.lnk", false);
  }
  EXPECT_TRUE(comIsUninitialized());
  ReadLink bare = readLink(start_ + u"\\bare.lnk");
  EXPECT_EQ(utf8(bare.path), utf8(client_));
  EXPECT_EQ(utf8(bare.arguments), "");
  EXPECT_EQ(utf8(bare.iconPath), "");
}

}  // namespace
}  // namespace quor::win32
