#include "win32/portable/file_path.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "formats/charsets.h"

namespace quor {
namespace {

std::string utf8(const std::u16string& text) { return encodeUtf8String(text); }

struct ParseCase {
  std::u16string text;
  std::u16string prefix;
  std::vector<std::u16string> segments;
  std::u16string form;
};

TEST(FilePath, ParsesPrefixesAndNormalizesSegments) {
  const ParseCase cases[] = {
      {u"c:a/./b/../c", u"C:", {u"a", u"c"}, u"C:a\\c"},
      {u"c:/a/./b/../c", u"C:\\", {u"a", u"c"}, u"C:\\a\\c"},
      {u"..\\..\\x", u"", {u"..", u"..", u"x"}, u"..\\..\\x"},
      {u"\\\\host\\share\\f", u"\\\\", {u"host", u"share", u"f"}, u"\\\\host\\share\\f"},
      {u"\\root\\\\x\\", u"\\", {u"root", u"x"}, u"\\root\\x"},
      {u"a\\..\\..\\b", u"", {u"..", u"b"}, u"..\\b"},
      {u"a\\..", u"", {}, u"."},
      {u"", u"", {}, u"."},
      {u".", u"", {}, u"."},
      {u"d:", u"D:", {}, u"D:"},
      {u"C:\\..\\x", u"C:\\", {u"..", u"x"}, u"C:\\..\\x"},
      // Step 1 looks for two backslashes before slashes are turned round.
      {u"//host/share", u"\\", {u"host", u"share"}, u"\\host\\share"},
  };
  for (const ParseCase& c : cases) {
    FilePath path(c.text);
    EXPECT_EQ(utf8(path.prefix()), utf8(c.prefix)) << utf8(c.text);
    EXPECT_EQ(path.segments(), c.segments) << utf8(c.text);
    EXPECT_EQ(utf8(path.text()), utf8(c.form)) << utf8(c.text);
  }
}

TEST(FilePath, ParentAndName) {
  FilePath path(u"C:\\Users\\me\\file.txt");
  ASSERT_TRUE(path.parent().has_value());
  EXPECT_EQ(utf8(path.parent()->text()), "C:\\Users\\me");
  EXPECT_EQ(utf8(path.name()), "file.txt");
  EXPECT_EQ(utf8(FilePath(u"C:\\x").parent()->text()), "C:\\");
  EXPECT_EQ(utf8(FilePath(u"x").parent()->text()), ".");
  EXPECT_FALSE(FilePath(u"C:\\").parent().has_value());
  EXPECT_FALSE(FilePath(u"..\\..\\x").parent().has_value());
  EXPECT_EQ(utf8(FilePath(u"C:\\").name()), "");
}

TEST(FilePath, JoinsAParentAndANameIgnoringTheNamesPrefix) {
  FilePath folder(u"C:\\Program Files\\Quor");
  EXPECT_EQ(utf8(FilePath(folder, u"bin/client.exe").text()),
            "C:\\Program Files\\Quor\\bin\\client.exe");
  EXPECT_EQ(utf8(FilePath(folder, u"D:\\x").text()), "C:\\Program Files\\Quor\\x");
  EXPECT_EQ(utf8(FilePath(folder, u"..\\..\\y").text()), "C:\\y");
  EXPECT_EQ(utf8(FilePath(FilePath(u".."), u"..\\z").text()), "..\\..\\z");
  EXPECT_EQ(utf8(FilePath(std::optional<std::u16string>(), u"c:/a").text()), "C:\\a");
  EXPECT_EQ(utf8(FilePath(std::optional<std::u16string>(u"\\\\srv"), u"s\\f").text()),
            "\\\\srv\\s\\f");
}

TEST(FilePath, EqualityAndHashIgnoreCase) {
  FilePath a(u"C:\\Users\\Me\\File.TXT");
  FilePath b(u"c:/users/me/./file.txt");
  FilePath c(u"C:\\Users\\Me\\Other.txt");
  EXPECT_TRUE(a == b);
  EXPECT_EQ(a.hash(), b.hash());
  EXPECT_FALSE(a == c);
  std::unordered_set<FilePath> set{a, c};
  EXPECT_EQ(set.count(b), 1u);
  EXPECT_EQ(set.size(), 2u);
  // Text forms are kept as written, apart from the drive letter.
  EXPECT_EQ(utf8(b.text()), "C:\\users\\me\\file.txt");
}

}  // namespace
}  // namespace quor
