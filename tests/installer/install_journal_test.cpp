// The journal's ordering against the in-memory files; the same operations
// against Wine's files are in tests/installer/windows/install_journal_win_test.cpp.
#include "installer/install_journal.h"

#include <gtest/gtest.h>

#include "installer/install_files.h"
#include "tests/installer/memory_install_files.h"

namespace quor {
namespace {

using testing::MemoryInstallFiles;
using testing::WholeContent;

TEST(InstallJournalTest, MakeDirsRecordsOnlyNewFoldersOutermostFirst) {
  MemoryInstallFiles files;
  files.addFolder(FilePath(u"C:\\Users"));
  InstallJournal journal(files);
  EXPECT_TRUE(journal.makeDirs(FilePath(u"C:\\Users\\Quorvella\\Quorvella Streaming Services")));
  EXPECT_EQ(journal.paths(), (std::vector<FilePath>{
                                 FilePath(u"C:\\Users\\Quorvella"),
                                 FilePath(u"C:\\Users\\Quorvella\\Quorvella Streaming Services")}));
  EXPECT_EQ(files.calls(), (std::vector<std::u16string>{
                               u"mkdir C:\\Users\\Quorvella",
                               u"mkdir C:\\Users\\Quorvella\\Quorvella Streaming Services"}));
  // Everything exists now: nothing more is recorded.
  EXPECT_TRUE(journal.makeDirs(FilePath(u"C:\\Users\\Quorvella")));
  EXPECT_EQ(journal.paths().size(), 2u);
}

TEST(InstallJournalTest, MakeDirsFailures) {
  MemoryInstallFiles files;
  files.addFile(FilePath(u"C:\\plain"));
  InstallJournal journal(files);
  EXPECT_FALSE(journal.makeDirs(FilePath(u"C:\\plain")));          // a file, not a folder
  EXPECT_FALSE(journal.makeDirs(FilePath(u"C:\\plain\\below")));   // under a file
  EXPECT_FALSE(journal.makeDirs(FilePath(u"bare")));               // nothing to anchor it
  EXPECT_FALSE(journal.makeDirs(FilePath(u"Q:\\x")));              // a drive that is not there
  EXPECT_TRUE(journal.makeDirs(FilePath(u"C:\\")));                // a root that is
  EXPECT_TRUE(journal.paths().empty());
}

TEST(InstallJournalTest, RollbackUndoesLastToFirstAndKeepsFoldersThatAreNotEmpty) {
  MemoryInstallFiles files;
  InstallJournal journal(files);
  const FilePath outer(u"C:\\Q");
  const FilePath inner(u"C:\\Q\\I");
  ASSERT_TRUE(journal.makeDirs(inner));
  journal.record(FilePath(inner, u"a.dll"));
  files.addFile(FilePath(inner, u"a.dll"));  // half-written: nothing was there before
  journal.record(FilePath(inner, u"never-written.txt"));  // nothing there: nothing to undo
  files.addFile(FilePath(outer, u"foreign.txt"));         // not ours: keeps outer alive
  journal.rollback();
  EXPECT_EQ(std::vector<std::u16string>(files.calls().begin() + 2, files.calls().end()),
            (std::vector<std::u16string>{u"remove C:\\Q\\I\\a.dll", u"remove C:\\Q\\I",
                                         u"remove C:\\Q"}));
  EXPECT_EQ(files.find(inner), nullptr);
  EXPECT_NE(files.find(outer), nullptr);
  EXPECT_NE(files.find(FilePath(outer, u"foreign.txt")), nullptr);
}

// Writing a file never makes a folder: one at a file's path was there before.
TEST(InstallJournalTest, RollbackLeavesAFolderFoundAtAFilesPath) {
  MemoryInstallFiles files;
  const FilePath folder(u"C:\\Q");
  files.addFolder(folder);
  files.addFolder(FilePath(folder, u"a.dll"));
  InstallJournal journal(files);
  journal.record(FilePath(folder, u"a.dll"));
  journal.rollback();
  EXPECT_NE(files.find(FilePath(folder, u"a.dll")), nullptr);
}

// A file that was there and that the run could not write over is not the
// run's: the rollback gives it back as it was. One written over is the run's.
TEST(InstallJournalTest, RollbackDeletesOnlyWhatThisRunCreated) {
  MemoryInstallFiles files;
  const FilePath folder(u"C:\\Q");
  files.addFolder(folder);
  const FilePath held(folder, u"held.dll");
  const FilePath overwritten(folder, u"over.dll");
  files.addFile(held, Bytes{1});
  files.addFile(overwritten, Bytes{2});
  files.blockWrites(held, 1);
  InstallJournal journal(files);
  journal.record(overwritten);
  WholeContent newContent(Bytes{3});
  journal.files().writeFile(overwritten, newContent, std::nullopt);
  journal.record(held);
  WholeContent blockedContent(Bytes{4});
  EXPECT_THROW(journal.files().writeFile(held, blockedContent, std::nullopt), IoError);
  journal.rollback();
  ASSERT_NE(files.find(held), nullptr);
  EXPECT_EQ(files.find(held)->content, Bytes{1});
  EXPECT_EQ(files.find(overwritten), nullptr);
}

}  // namespace
}  // namespace quor

namespace quor {
namespace {

using testing::MemoryInstallFiles;

class CountingItem final : public KeptItem {
 public:
  explicit CountingItem(std::vector<int>& order, int id) : order_(order), id_(id) {}
  void putBack() override { order_.push_back(id_); }

 private:
  std::vector<int>& order_;
  int id_;
};

// A reinstall's rollback: the new files go, then what the removal kept comes
// back, last taken first, each kept file with its content and time.
TEST(InstallJournalTest, RollbackGivesBackWhatTheRemovalKeptAfterUndoingTheNew) {
  MemoryInstallFiles files;
  const FilePath folder(u"C:\\Q");
  const FilePath kept(u"C:\\Q.kept");
  files.addFolder(folder);
  files.addFolder(kept);
  files.addFile(FilePath(kept, u"0001-a.dll"), Bytes{1, 2});
  InstallJournal journal(files);
  std::vector<int> order;
  journal.keep(std::make_unique<CountingItem>(order, 1));
  journal.keepFile(FilePath(folder, u"a.dll"), FilePath(kept, u"0001-a.dll"));
  journal.keep(std::make_unique<CountingItem>(order, 2));
  journal.record(FilePath(folder, u"a.dll"));
  files.addFile(FilePath(folder, u"a.dll"), Bytes{9});
  journal.record(FilePath(folder, u"b.dll"));
  files.addFile(FilePath(folder, u"b.dll"), Bytes{9});

  journal.rollback();
  EXPECT_EQ(std::vector<std::u16string>(files.calls().end() - 3, files.calls().end()),
            (std::vector<std::u16string>{u"remove C:\\Q\\b.dll", u"remove C:\\Q\\a.dll",
                                         u"move C:\\Q.kept\\0001-a.dll C:\\Q\\a.dll"}));
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
  ASSERT_NE(files.find(FilePath(folder, u"a.dll")), nullptr);
  EXPECT_EQ(files.find(FilePath(folder, u"a.dll"))->content, (Bytes{1, 2}));
  EXPECT_EQ(files.find(FilePath(folder, u"b.dll")), nullptr);
  EXPECT_EQ(files.find(FilePath(kept, u"0001-a.dll")), nullptr);
  // Everything was given back once: a second rollback does nothing.
  const std::size_t calls = files.calls().size();
  journal.rollback();
  EXPECT_EQ(files.calls().size(), calls);
  EXPECT_EQ(order.size(), 2u);
  EXPECT_TRUE(journal.keptFiles().empty());
}

}  // namespace
}  // namespace quor
