// Which folder the removal cleans, over a table of recorded folders and
// what the shell says about them (a fake: the questions are the decision's
// input; the real shell's answers are tested end to end).
#include "installer/folder_to_clean.h"

#include <gtest/gtest.h>

#include <map>

#include "installer/removal_names.h"
#include "support/expect_raises.h"

namespace quor {
namespace {

using testing::utf8;

class FakeShell final : public OldFolderQuestions {
 public:
  // The path as parsed; a short form of Documents names it too.
  std::optional<FilePath> resolve(const FilePath& folder) override {
    if (lowerCase(folder.text()) == u"c:\\users\\me\\docume~1") {
      return FilePath(u"C:\\users\\me\\Documents");
    }
    return folder;
  }
  std::vector<std::u16string> namesIn(const FilePath& folder) override {
    auto found = names_.find(folder.text());
    return found != names_.end() ? found->second : std::vector<std::u16string>{};
  }
  bool isShellFolder(const FilePath& folder) override {
    for (const char16_t* shell : {u"C:\\users\\me", u"C:\\users\\me\\Documents",
                                  u"C:\\users\\me\\Desktop", u"C:\\users\\me\\Downloads",
                                  u"C:\\users\\me\\AppData\\Roaming", u"C:\\windows\\temp"}) {
      if (folder == FilePath(shell)) return true;
    }
    return false;
  }
  std::optional<FilePath> protectedModeFolder() override {
    return FilePath(u"C:\\users\\me\\AppData\\LocalLow");
  }

  std::map<std::u16string, std::vector<std::u16string>> names_{
      {u"C:\\users\\me\\Documents", {u"QuorvellaClient.exe", u"letter.doc"}},
      {u"C:\\users\\me\\Downloads", {u"sua-1103234-0-module.xml"}},
      {u"C:\\users\\me\\AppData\\LocalLow", {u"sua-1103234-0-module.xml", u"other.dat"}},
      {u"C:\\users\\me\\AppData\\Roaming", {u"QuorvellaClient.exe"}},
      {u"C:\\", {u"QuorvellaClient.exe"}},
      {u"D:\\Apps\\Quorvella", {u"quorvellaclient.EXE"}},
      {u"D:\\Apps\\Old", {u"SUA-1103234-0-Module.xml"}},
      {u"D:\\Apps\\Lookalike", {u"sua-1103234-x-module.xml", u"QuorvellaClient.exe.bak"}},
      {u"D:\\Projects", {u"setup.cfg", u"cache.xml", u"gc.log"}},
  };
};

const FilePath kRunFolder(u"C:\\users\\me\\AppData\\Roaming\\Quorvella\\Quorvella Streaming Services");

TEST(FolderToCleanTest, OnlyTheProductsFolderIsCleanedElseThisRunsWithTheReason) {
  struct Case {
    std::optional<std::u16string> recorded;
    std::u16string cleaned;
    bool shared;
    std::u16string reason;  // empty: the record's folder is taken (or there is none)
  };
  const std::u16string run = kRunFolder.text();
  const Case cases[] = {
      {std::nullopt, run, false, u""},
      {u"", run, false, u""},
      {u"c:/users/ME/appdata/roaming/quorvella/quorvella streaming services/", run, false, u""},
      {u"D:\\Apps\\Quorvella", u"D:\\Apps\\Quorvella", false, u""},
      {u"D:\\Apps\\Old\\", u"D:\\Apps\\Old", false, u""},
      {u"C:\\users\\me\\AppData\\LocalLow", u"C:\\users\\me\\AppData\\LocalLow", true, u""},
      {u"Quorvella", run, false, u"it is not an absolute local path"},
      {u"..\\..\\Documents", run, false, u"it is not an absolute local path"},
      {u"C:Documents", run, false, u"it is not an absolute local path"},
      {u"\\users\\me\\Documents", run, false, u"it is not an absolute local path"},
      {u"\\\\server\\share\\Quorvella", run, false, u"it is not an absolute local path"},
      {u"\\\\?\\C:\\users\\me\\Documents", run, false, u"it is not an absolute local path"},
      {u"C:\\", run, false, u"it is a drive root"},
      {u"C:\\users\\me\\Documents\\..\\..\\..", run, false, u"it is a drive root"},
      {u"C:\\users\\me\\Documents", run, false,
       u"it is a folder of the shell or the user's profile folder"},
      {u"C:\\users\\me\\Downloads\\.", run, false,
       u"it is a folder of the shell or the user's profile folder"},
      {u"C:\\users\\me\\AppData\\Roaming", run, false,
       u"it is a folder of the shell or the user's profile folder"},
      {u"D:\\Projects", run, false, u"it holds neither the client nor a module description"},
      {u"D:\\Apps\\Lookalike", run, false,
       u"it holds neither the client nor a module description"},
      {u"D:\\Missing", run, false, u"it holds neither the client nor a module description"},
  };
  for (const Case& c : cases) {
    FakeShell shell;
    const CleanChoice choice = chooseFolderToClean(c.recorded, kRunFolder, u"QuorvellaClient.exe", shell);
    const std::string label = c.recorded ? utf8(*c.recorded) : "(none)";
    EXPECT_EQ(utf8(choice.target.folder.text()), utf8(c.cleaned)) << label;
    EXPECT_EQ(choice.target.shared, c.shared) << label;
    if (c.reason.empty()) {
      EXPECT_FALSE(choice.passedOver) << label;
    } else {
      EXPECT_EQ(utf8(choice.passedOver.value_or(u"")),
                utf8(u"The installation record names the folder " + *c.recorded +
                     u", which is passed over: " + c.reason + u"; cleans " + run + u" instead"))
          << label;
    }
  }
}

TEST(FolderToCleanTest, AProtectedModeRunCleansItsSharedFolderAsShared) {
  FakeShell shell;
  const FilePath low(u"C:\\users\\me\\AppData\\LocalLow");
  for (const std::optional<std::u16string>& recorded :
       {std::optional<std::u16string>(), std::optional<std::u16string>(u"C:\\users\\me\\Documents")}) {
    const CleanChoice choice = chooseFolderToClean(recorded, low, u"QuorvellaClient.exe", shell);
    EXPECT_EQ(choice.target.folder, low);
    EXPECT_TRUE(choice.target.shared);
  }
}

}  // namespace
}  // namespace quor
