#include "win32/portable/shortcut_spec.h"

#include <gtest/gtest.h>

namespace quor {
namespace {

const StartMenuNames kNames{u"Quorvella", u"Licence", u"Uninstall Quorvella"};

TEST(StartMenuShortcuts, WithoutCustomIconTheUninstallerShowsTheClientsSecondIcon) {
  std::u16string folder = u"C:\\Q";
  std::u16string client = u"C:\\Q\\QuorvellaClient.exe";
  EXPECT_EQ(startMenuShortcuts(u"C:\\Start\\Quorvella", folder, client, kNames, false),
            (std::vector<ShortcutSpec>{
                {u"C:\\Start\\Quorvella\\Quorvella.lnk", folder, client, std::nullopt,
                 u"-inv:startmenu"},
                {u"C:\\Start\\Quorvella\\Licence.lnk", folder, u"C:\\Q\\eula.rtf", std::nullopt,
                 std::nullopt},
                {u"C:\\Start\\Quorvella\\Uninstall Quorvella.lnk", folder, client,
                 IconLocation{client, 1}, u"-inv:startmenu -uninstall -launchrunonce:false"},
            }));
}

TEST(StartMenuShortcuts, CustomIconsReplaceTheClientsIcons) {
  auto links = startMenuShortcuts(u"C:\\S", u"C:\\Q\\", u"C:\\Q\\c.exe", kNames, true);
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[0].icon, (IconLocation{u"C:\\Q\\custom.ico", 0}));
  EXPECT_EQ(links[1].icon, std::nullopt);
  EXPECT_EQ(links[2].icon, (IconLocation{u"C:\\Q\\custom-error.ico", 0}));
  EXPECT_EQ(links[1].path, std::optional<std::u16string>(u"C:\\Q\\eula.rtf"));
}

}  // namespace
}  // namespace quor
