// The owner check over a table of spellings: those that name the product's
// paths as the system resolves them, and those that do not. The system's
// answers come from a small fake disk (resolution, kinds, identities); the
// real answers are tested end to end under Wine.
#include "installer/owner_check.h"

#include <gtest/gtest.h>

#include <map>

#include "installer/removal_names.h"
#include "support/expect_raises.h"
#include "runtime/log_levels.h"
#include "support/log_capture.h"

namespace quor {
namespace {

using testing::utf8;

class FakeDisk final : public PathFacts {
 public:
  // Short names are long ones, a leading ".." under a root stays at the root.
  std::optional<FilePath> resolve(const FilePath& path) override {
    ++resolutions;
    if (path.prefix().size() != 3) return std::nullopt;
    FilePath at(path.prefix());
    for (const std::u16string& segment : path.segments()) {
      if (segment == u"..") continue;
      auto longName = shortNames.find(lowerCase(segment));
      at = FilePath(at, longName == shortNames.end() ? segment : longName->second);
    }
    return at;
  }
  std::optional<FilePath> full(const FilePath& path) override {
    if (path.prefix().size() != 3) return std::nullopt;
    return path;
  }
  PathKind kind(const FilePath& path) override {
    ++looks;
    auto found = kinds.find(lowerCase(path.text()));
    return found == kinds.end() ? PathKind::Missing : found->second;
  }
  std::optional<FileIdentity> identity(const FilePath& path) override {
    auto found = identities.find(lowerCase(path.text()));
    if (found == identities.end()) return std::nullopt;
    return found->second;
  }
  std::optional<std::uint64_t> index(const FilePath& path) override {
    if (std::optional<FileIdentity> whole = identity(path)) return whole->index;
    return std::nullopt;
  }

  int resolutions = 0;
  int looks = 0;  // kind() calls
  std::map<std::u16string, std::u16string> shortNames{{u"quorst~1", u"Quorvella Streaming"}};
  std::map<std::u16string, PathKind> kinds{
      {u"c:\\app\\quorvella streaming", PathKind::Folder},
      {u"c:\\app\\quorvella streaming\\client.exe", PathKind::File},
      {u"c:\\app\\quorvella streaming\\notes", PathKind::Folder},
      {u"c:\\app\\quorvella streaming\\linked", PathKind::ReparsePoint},
      {u"c:\\app\\quorvella streaming\\quorprogram-1", PathKind::Folder},
      {u"c:\\app\\quorvella streaming\\quorprogram-1\\content.txt", PathKind::File},
      {u"c:\\app\\other.txt", PathKind::File},
      {u"c:\\users\\me\\desktop", PathKind::Folder},
      {u"c:\\users\\me\\desktop\\quorvella.lnk", PathKind::File},
      {u"c:\\users\\me\\desktop\\letter.doc", PathKind::File},
  };
  std::map<std::u16string, FileIdentity> identities{
      {u"c:\\app\\quorvella streaming", {7, 42}},
  };
};

struct Fixture {
  FakeDisk disk;
  OwnerCheck check{disk};
  Fixture() {
    check.ownFolder(u"C:\\App\\Quorvella Streaming");
    check.ownPath(u"C:\\Users\\me\\Desktop\\Quorvella.lnk");
  }
};

TEST(OwnerCheckTest, SpellingsThatNameTheProductsPathsAreAccepted) {
  struct Case {
    std::u16string path;
    Expected expected;
  };
  const Case cases[] = {
      {u"C:\\App\\Quorvella Streaming\\client.exe", Expected::File},
      {u"c:/app/QUORVELLA STREAMING/Client.EXE", Expected::File},
      {u"C:\\App\\Quorvella Streaming\\notes\\..\\client.exe", Expected::File},
      {u"C:\\App\\.\\Quorvella Streaming\\client.exe", Expected::File},
      {u"C:\\..\\App\\Quorvella Streaming\\client.exe", Expected::File},
      {u"C:\\App\\QUORST~1\\client.exe", Expected::File},
      {u"C:\\App\\Quorvella Streaming\\gone.dll", Expected::File},
      {u"C:\\App\\Quorvella Streaming\\notes", Expected::Folder},
      {u"C:\\App\\Quorvella Streaming\\QuorProgram-1\\content.txt", Expected::File},
      {u"C:\\App\\Quorvella Streaming\\", Expected::Folder},
      {u"C:\\Users\\me\\Desktop\\quorvella.LNK", Expected::File},
  };
  for (const Case& c : cases) {
    Fixture f;
    SCOPED_TRACE(utf8(c.path));
    EXPECT_EQ(f.check.whyNotTheProducts(c.path, c.expected), std::nullopt);
    EXPECT_TRUE(f.check.accept(c.path, c.expected).has_value());
  }
}

TEST(OwnerCheckTest, SpellingsThatDoNotAreLeftAloneWithTheReason) {
  struct Case {
    std::u16string path;
    Expected expected;
    std::u16string reason;
  };
  const std::u16string outside = u"it lies outside the product's places";
  const Case cases[] = {
      {u"C:\\App\\other.txt", Expected::File, outside},
      {u"C:\\App\\Quorvella Streaming\\..\\other.txt", Expected::File, outside},
      {u"C:\\App", Expected::Folder, outside},
      {u"C:\\", Expected::Folder, outside},
      {u"C:\\Users\\me\\Desktop\\letter.doc", Expected::File, outside},
      {u"C:\\Users\\me\\Desktop", Expected::Folder, outside},
      {u"D:\\App\\Quorvella Streaming\\client.exe", Expected::File, outside},
      {u"C:\\App\\Quorvella Streaming.", Expected::Folder,
       u"the name \"Quorvella Streaming.\" in it ends with a dot or a blank, which the system "
       u"drops"},
      {u"C:\\App\\Quorvella Streaming \\client.exe", Expected::File,
       u"the name \"Quorvella Streaming \" in it ends with a dot or a blank, which the system "
       u"drops"},
      {u"C:\\App\\Quorvella Streaming\\client.exe...", Expected::File,
       u"the name \"client.exe...\" in it ends with a dot or a blank, which the system drops"},
      {u"C:\\App\\Quorvella Streaming\\client.exe::$DATA", Expected::File,
       u"it names a stream or a device"},
      {u"C:\\App\\Quorvella Streaming\\*.exe", Expected::File,
       u"it holds a character no file name may hold"},
      {u"..\\Quorvella Streaming\\client.exe", Expected::File, u"it is not an absolute local path"},
      {u"\\\\?\\C:\\App\\Quorvella Streaming\\client.exe", Expected::File,
       u"it is not an absolute local path"},
      {u"\\\\server\\share\\client.exe", Expected::File, u"it is not an absolute local path"},
      {u"C:App\\Quorvella Streaming\\client.exe", Expected::File,
       u"it is not an absolute local path"},
      {u"C:\\App\\Quorvella Streaming\\linked\\x.txt", Expected::File,
       u"it is reached through the reparse point C:\\App\\Quorvella Streaming\\linked"},
      {u"C:\\App\\Quorvella Streaming\\linked", Expected::Folder,
       u"it is a reparse point (a junction or a link)"},
      {u"C:\\App\\Quorvella Streaming\\notes", Expected::File, u"it is a folder, not a file"},
      {u"C:\\App\\Quorvella Streaming\\client.exe", Expected::Folder,
       u"it is a file, not a folder"},
  };
  for (const Case& c : cases) {
    Fixture f;
    SCOPED_TRACE(utf8(c.path));
    EXPECT_EQ(f.check.whyNotTheProducts(c.path, c.expected), c.reason);
    testing::LogCapture capture;
    EXPECT_FALSE(f.check.accept(c.path, c.expected).has_value());
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0],
              (testing::LoggedLine{kLevelWarning, u"uninst", u"",
                                   u"Leaves " + c.path + u" alone: " + c.reason}));
  }
}

TEST(OwnerCheckTest, AFolderSwappedForAnotherIsNoLongerTheProducts) {
  Fixture f;
  f.disk.identities[u"c:\\app\\quorvella streaming"] = {7, 43};
  EXPECT_EQ(f.check.whyNotTheProducts(u"C:\\App\\Quorvella Streaming\\client.exe", Expected::File),
            u"the folder C:\\App\\Quorvella Streaming is no longer the one this run found");
}

// A fresh install asks about every name an older version may have left;
// below a product folder that is not there each is answered by one look at
// the folder, with the same answers as resolving would give, until the
// folder is there.
TEST(OwnerCheckTest, BelowAnAbsentProductFolderNothingIsResolved) {
  Fixture f;
  f.check.ownFolder(u"C:\\Gone\\Quorvella");
  f.disk.resolutions = 0;
  for (const std::u16string& path :
       {u"C:\\Gone\\Quorvella\\client.exe", u"c:/gone/QUORVELLA/sub/../x.txt",
        u"C:\\Gone\\Quorvella"}) {
    SCOPED_TRACE(utf8(path));
    EXPECT_EQ(f.check.accept(path, Expected::File), FilePath(path));
  }
  EXPECT_EQ(f.disk.resolutions, 0);

  testing::LogCapture capture;
  EXPECT_FALSE(f.check.accept(u"C:\\Gone\\Quorvella\\..\\other.txt", Expected::File));
  EXPECT_FALSE(f.check.accept(u"C:\\Gone\\Quorvella\\x.txt.", Expected::File));
  ASSERT_EQ(capture.lines().size(), 2u);
  EXPECT_EQ(capture.lines()[0].message,
            u"Leaves C:\\Gone\\Quorvella\\..\\other.txt alone: it lies outside the product's "
            u"places");

  f.disk.kinds[u"c:\\gone\\quorvella"] = PathKind::Folder;
  f.disk.kinds[u"c:\\gone\\quorvella\\notes"] = PathKind::Folder;
  f.disk.resolutions = 0;
  EXPECT_EQ(f.check.whyNotTheProducts(u"C:\\Gone\\Quorvella\\notes", Expected::File),
            u"it is a folder, not a file");
  EXPECT_EQ(f.disk.resolutions, 1);
}

// Whether the check saw nothing at an accepted path, so that the removal
// need not look again: below an absent product folder, at a missing path in
// a present one, or at the product's own missing path; not at what is there.
TEST(OwnerCheckTest, AnAcceptedPathIsKnownMissingOnlyWhenNothingIsThere) {
  Fixture f;
  f.check.ownFolder(u"C:\\Gone\\Quorvella");
  f.check.ownPath(u"C:\\Users\\me\\Desktop\\Quorvella Player.lnk");
  const std::pair<std::u16string, bool> cases[] = {
      {u"C:\\Gone\\Quorvella\\client.exe", true},
      {u"C:\\App\\Quorvella Streaming\\gone.dll", true},
      {u"C:\\Users\\me\\Desktop\\Quorvella Player.lnk", true},
      {u"C:\\App\\Quorvella Streaming\\client.exe", false},
      {u"C:\\Users\\me\\Desktop\\Quorvella.lnk", false},
  };
  for (const auto& [path, missing] : cases) {
    SCOPED_TRACE(utf8(path));
    const OwnerCheck::Acceptance accepted = f.check.acceptance(path, Expected::File);
    EXPECT_TRUE(accepted.path.has_value());
    EXPECT_EQ(accepted.missing, missing);
  }
  EXPECT_FALSE(f.check.acceptance(u"C:\\App\\other.txt", Expected::File).path);
}

// A removal only takes things away: while it runs, a product folder found
// missing is looked at once for all the names below it, until the journal
// makes a folder; outside a removal every question looks again.
TEST(OwnerCheckTest, AMissingFolderIsLookedAtOnceWhileAbsencesAreRemembered) {
  Fixture f;
  const auto missingBelow = [&f](const char16_t* name) {
    return f.check.acceptance(std::u16string(u"C:\\Gone\\Quorvella\\") + name, Expected::File)
        .missing;
  };
  {
    const OwnerCheck::AbsencesRemembered absences(f.check);
    f.disk.looks = 0;
    f.check.ownFolder(u"C:\\Gone\\Quorvella");
    for (const char16_t* name : {u"a.lnk", u"b.lnk", u"c.lnk"}) EXPECT_TRUE(missingBelow(name));
    EXPECT_EQ(f.disk.looks, 1);

    f.disk.kinds[u"c:\\gone\\quorvella"] = PathKind::Folder;
    f.disk.kinds[u"c:\\gone\\quorvella\\a.lnk"] = PathKind::File;
    f.check.forgetAbsences();
    EXPECT_FALSE(missingBelow(u"a.lnk"));
  }
  f.disk.kinds.erase(u"c:\\gone\\quorvella");
  f.disk.kinds.erase(u"c:\\gone\\quorvella\\a.lnk");
  f.disk.looks = 0;
  for (const char16_t* name : {u"a.lnk", u"b.lnk"}) EXPECT_TRUE(missingBelow(name));
  EXPECT_EQ(f.disk.looks, 2);
}

// The removal names a shortcut as a place and deletes it at once: while it
// runs, the spelling is resolved once for both.
TEST(OwnerCheckTest, WhileAbsencesAreRememberedANamedSpellingIsResolvedOnce) {
  Fixture f;
  const std::u16string player = u"C:\\Users\\me\\Desktop\\Quorvella Player.lnk";
  {
    const OwnerCheck::AbsencesRemembered absences(f.check);
    f.check.ownPath(player);
    f.disk.resolutions = 0;
    EXPECT_TRUE(f.check.acceptance(player, Expected::File).missing);
    EXPECT_TRUE(f.check.accept(u"C:\\Users\\me\\Desktop\\Quorvella.lnk", Expected::File));
    EXPECT_EQ(f.disk.resolutions, 0);
  }
  EXPECT_TRUE(f.check.accept(player, Expected::File));
  EXPECT_EQ(f.disk.resolutions, 1);
}

// The removal names the same shortcut and menu folder for every language.
TEST(OwnerCheckTest, APlaceNamedAgainIsNotResolvedAgainButAFailureIsLoggedEachTime) {
  Fixture f;
  f.disk.resolutions = 0;
  for (int i = 0; i < 3; ++i) f.check.ownPath(u"C:\\Users\\me\\Desktop\\Quorvella.lnk");
  EXPECT_EQ(f.disk.resolutions, 0);
  f.check.ownFolder(u"C:\\Users\\me\\Desktop\\Quorvella.lnk");
  EXPECT_EQ(f.disk.resolutions, 1);  // the same spelling as another kind of place

  testing::LogCapture capture;
  f.check.ownFolder(u"relative\\folder");
  f.check.ownFolder(u"relative\\folder");
  EXPECT_EQ(capture.lines().size(), 2u);
}

TEST(OwnerCheckTest, SameComparesResolvedPaths) {
  Fixture f;
  EXPECT_TRUE(f.check.same(u"C:\\App\\QUORST~1\\Client.exe", u"c:/app/quorvella streaming/client.exe"));
  EXPECT_TRUE(f.check.same(u"C:\\App\\x\\..\\other.txt", u"C:\\App\\other.txt"));
  EXPECT_FALSE(f.check.same(u"C:\\App\\other.txt.", u"C:\\App\\other.txt"));
  EXPECT_FALSE(f.check.same(u"C:\\App\\other.txt", u"C:\\App\\other.tx"));
}

TEST(OwnerCheckTest, LiesWithinComparesWholeNamesIgnoringCase) {
  EXPECT_TRUE(liesWithin(FilePath(u"C:\\A\\b\\c"), FilePath(u"c:\\a\\B")));
  EXPECT_TRUE(liesWithin(FilePath(u"C:\\A\\b"), FilePath(u"C:\\A\\b")));
  EXPECT_FALSE(liesWithin(FilePath(u"C:\\A\\bc"), FilePath(u"C:\\A\\b")));
  EXPECT_FALSE(liesWithin(FilePath(u"C:\\A"), FilePath(u"C:\\A\\b")));
  EXPECT_FALSE(liesWithin(FilePath(u"D:\\A\\b"), FilePath(u"C:\\A")));
}

}  // namespace
}  // namespace quor
