// Message boxes of the four types the installer shows, answered through
// uidriver.exe as a second process while the box runs here.
#include "win32/message_box.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "formats/charsets.h"
#include "tests/win32/ui_driver.h"

namespace quor::win32 {
namespace {

TEST(MessageBoxTest, ReturnsThePressedButton) {
  struct Case {
    std::uint32_t type;
    const char16_t* answer;  // uidriver commands
    int expected;
  };
  // MB_ICONERROR adds an icon to the plain OK box. The numbers after "press" are the button ids,
  // which are also the return values; escape works in the last case because that box has a Cancel
  // button.
  const Case cases[] = {
      {MB_OK, u"press 1", IDOK},
      {MB_ICONERROR, u"press OK", IDOK},
      {MB_ABORTRETRYIGNORE, u"press 3", IDABORT},
      {MB_ABORTRETRYIGNORE, u"press 4", IDRETRY},
      {MB_ABORTRETRYIGNORE, u"press 5", IDIGNORE},
      {MB_YESNOCANCEL, u"press 6", IDYES},
      {MB_YESNOCANCEL, u"press 7", IDNO},
      {MB_YESNOCANCEL, u"escape", IDCANCEL},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A new letter for each case keeps the driver from finding the box of an earlier one.
    const std::u16string caption = u"Quorvella box " + std::u16string(1, u'A' + n++);
    // Must be started before the box, because showMessageBox() does not return until someone
    // answers.
    testing::UiDriver driver(u"\"" + caption + u"\" list " + c.answer + u" gone");
    ASSERT_TRUE(driver.started());
    EXPECT_EQ(showMessageBox(0, u"Something to answer, \u00e9\u4e2d.", caption, c.type), c.expected)
        << c.type;
    auto result = driver.finish();
    EXPECT_EQ(result.exitCode, 0u) << result.output;
    // The driver reports the text it saw as UTF-8, so the non-ASCII characters are checked across
    // both processes.
    EXPECT_NE(result.output.find(encodeUtf8String(u"Something to answer, \u00e9\u4e2d.")),
              std::string::npos)
        << result.output;
  }
}

TEST(MessageBoxTest, AbsentTextOrCaptionShowsNothing) {
  // No button has the value 0, so it cannot be mistaken for an answer.
  EXPECT_EQ(showMessageBox(0, std::nullopt, u"caption", MB_OK), 0);
  EXPECT_EQ(showMessageBox(0, u"text", std::nullopt, MB_OK), 0);
  EXPECT_EQ(FindWindowW(nullptr, L"caption"), nullptr);
}

}  // namespace
}  // namespace quor::win32
