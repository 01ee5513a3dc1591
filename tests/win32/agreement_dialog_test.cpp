// The agreement dialog as a user meets it under Wine: the dialog runs on a
// thread of this process, uidriver.exe (a second process) reads and presses
// it, and this process checks what only it can (dialog units, WM_SIZING).
#include "win32/agreement_dialog.h"

#include <windows.h>
#include <richedit.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "formats/charsets.h"
#include "runtime/text.h"
#include "tests/win32/ui_driver.h"
#include "win32/dialog.h"

namespace quor::win32 {
namespace {

using testing::ListedWindow;
using testing::parseListing;
using testing::runDriver;

// The RTF form the setup sources are turned into: 7-bit, every other unit a
// \uN? escape, a bold centred title and plain paragraphs.
std::u16string testRtf(const std::u16string& font, int charset, const std::u16string& title,
                       const std::vector<std::u16string>& paragraphs) {
  auto escaped = [](const std::u16string& text) {
    std::u16string out;
    for (char16_t unit : text) {
      if (unit < 0x80) {
        out += unit;
      } else {
        out += u"\\u" + decimal(static_cast<std::int16_t>(unit)) + u"?";
      }
    }
    return out;
  };
  std::u16string rtf = u"{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl{\\f0\\fnil\\fcharset" +
                       decimal(charset) + u" " + font + u";}}\n\\viewkind4\\f0\\fs18\n" +
                       u"\\pard\\qc\\sa240\\b\\fs26 " + escaped(title) + u"\\b0\\fs18\\par\n";
  for (const auto& paragraph : paragraphs) rtf += u"\\pard\\sa120 " + escaped(paragraph) + u"\\par\n";
  return rtf + u"}\n";
}

struct Language {
  const char* name;
  AgreementDialogContent content;
  std::string shownPhrase;  // UTF-8, as the rich edit gives its plain text back
};

void PrintTo(const Language& language, std::ostream* os) { *os << language.name; }

// The rich edit's plain text as UTF-8. Read here, not through the driver: a
// WM_GETTEXT from another process converts the ANSI class's text through the
// code page, which has no Chinese.
std::string shownText(HWND richEdit) {
  std::u16string text(32768, u'\0');
  GETTEXTEX request{static_cast<DWORD>(text.size() * 2), GT_DEFAULT, 1200, nullptr, nullptr};
  LRESULT length = SendMessageW(richEdit, EM_GETTEXTEX, reinterpret_cast<WPARAM>(&request),
                                reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(length));
  return encodeUtf8String(text);
}

Language english() {
  return {"en",
          {u"Quorvella End User License Agreement (test)", u"Please read and accept the agreement.",
           u"&Accept", u"&Decline",
           testRtf(u"Arial", 0, u"Quorvella Streaming Services \u2013 License",
                   {u"By choosing \u201cAccept\u201d you agree to be bound by this agreement.",
                    u"Second paragraph."})},
          "By choosing \u201cAccept\u201d you agree"};
}

Language chinese() {
  return {"zhs",
          {u"Quorvella 最终用户许可协议 (test)", u"请阅读并接受最终用户许可协议。", u"接受(&A)",
           u"拒绝(&D)",
           testRtf(u"SimSun", 134, u"最终用户许可协议",
                   {u"在安装或使用本软件之前，请仔细阅读本协议。", u"选择“接受”即表示您同意。"})},
          "请仔细阅读本协议"};
}

std::u16string quotedTitle(const AgreementDialogContent& content) {
  return u"\"" + content.title + u"\"";
}

// The dialog on its own thread, so that this thread can look at it while it
// is open; the destructor waits for it to end.
class OpenDialog {
 public:
  explicit OpenDialog(const AgreementDialogContent& content)
      : content_(content),
        result_(std::async(std::launch::async, [this] { return showAgreementDialog(content_); })) {}

  HWND window() const {
    for (int i = 0; i < 200; ++i) {
      // Visible only once WM_INITDIALOG has sized and placed it.
      HWND found = FindWindowW(nullptr, wide(content_.title));
      if (found != nullptr && IsWindowVisible(found)) return found;
      Sleep(50);
    }
    return nullptr;
  }
  // false also when the dialog did not end within the wait.
  bool accepted() {
    if (result_.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      PostMessageW(window(), WM_COMMAND, IDCANCEL, 0);
      ADD_FAILURE() << "the dialog did not end";
      return false;
    }
    return result_.get();
  }

 private:
  AgreementDialogContent content_;
  std::future<bool> result_;
};

const ListedWindow& withId(const std::vector<ListedWindow>& listing, int id) {
  for (const ListedWindow& entry : listing) {
    if (entry.id == id) return entry;
  }
  static const ListedWindow none;
  ADD_FAILURE() << "no control " << id;
  return none;
}

int unitsWide(HWND dialog, int units) {
  RECT r{0, 0, units, 0};
  MapDialogRect(dialog, &r);
  return r.right;
}
int unitsHigh(HWND dialog, int units) {
  RECT r{0, 0, 0, units};
  MapDialogRect(dialog, &r);
  return r.bottom;
}

class AgreementDialogTest : public ::testing::TestWithParam<Language> {};

TEST_P(AgreementDialogTest, ShowsTheRenderedAgreementWithButtonsAtTheRightEdge) {
  const Language& language = GetParam();
  OpenDialog dialog(language.content);
  auto listed = runDriver(quotedTitle(language.content) + u" list");
  ASSERT_EQ(listed.exitCode, 0u) << listed.output;
  HWND window = dialog.window();
  ASSERT_NE(window, nullptr);
  const auto listing = parseListing(listed.output);
  ASSERT_EQ(listing.size(), 5u) << listed.output;

  const ListedWindow& client = listing[0];
  EXPECT_EQ(client.text, encodeUtf8String(language.content.title));
  EXPECT_NE(SendMessageW(window, WM_GETICON, ICON_SMALL, 0), 0);
  EXPECT_NE(SendMessageW(window, WM_GETICON, ICON_BIG, 0), 0);
  // 316 x 214 dialog units, each part converted on its own.
  const int margin = unitsWide(window, 8);
  const int marginHigh = unitsHigh(window, 8);
  EXPECT_EQ(client.width, 2 * margin + unitsWide(window, 300));
  EXPECT_EQ(client.height, 2 * marginHigh + unitsHigh(window, 20) + unitsHigh(window, 150) +
                               unitsHigh(window, 14) + unitsHigh(window, 14));

  const ListedWindow& text = withId(listing, kAgreementTextId);
  EXPECT_EQ(text.className, "RichEdit20A");
  const std::string shown = shownText(GetDlgItem(window, kAgreementTextId));
  EXPECT_NE(shown.find(language.shownPhrase), std::string::npos) << shown;
  EXPECT_EQ(shown.find("\\rtf"), std::string::npos) << "RTF source shown";
  EXPECT_EQ(text.text.find("\\rtf"), std::string::npos) << "RTF source shown";
  EXPECT_EQ(text.width, unitsWide(window, 300));
  EXPECT_EQ(text.height, unitsHigh(window, 150));

  const ListedWindow& description = withId(listing, kAgreementDescriptionId);
  EXPECT_EQ(description.text, encodeUtf8String(language.content.description));
  EXPECT_EQ(description.x, margin);
  EXPECT_EQ(description.y, marginHigh);

  const ListedWindow& reject = withId(listing, kAgreementRejectId);
  const ListedWindow& accept = withId(listing, kAgreementAcceptId);
  EXPECT_EQ(reject.text, encodeUtf8String(language.content.rejectLabel));
  EXPECT_EQ(accept.text, encodeUtf8String(language.content.acceptLabel));
  EXPECT_EQ(accept.x + accept.width, client.width - margin);
  EXPECT_EQ(reject.x + reject.width + unitsWide(window, 5), accept.x);
  EXPECT_EQ(accept.width, unitsWide(window, 40));
  EXPECT_EQ(accept.height, unitsHigh(window, 14));
  EXPECT_EQ(reject.y, accept.y);
  EXPECT_EQ(accept.y + accept.height, client.height - marginHigh);
  GUITHREADINFO focus{};
  focus.cbSize = sizeof focus;
  ASSERT_TRUE(GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &focus));
  EXPECT_EQ(focus.hwndFocus, GetDlgItem(window, kAgreementTextId));

  auto pressed = runDriver(quotedTitle(language.content) + u" press 14 gone");
  EXPECT_EQ(pressed.exitCode, 0u) << pressed.output;
  EXPECT_TRUE(dialog.accepted());
}

INSTANTIATE_TEST_SUITE_P(Languages, AgreementDialogTest, ::testing::Values(english(), chinese()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AgreementDialogTest, EveryWayOutButAcceptIsARefusal) {
  const char16_t* ways[] = {u"escape", u"close", u"press 15", u"press \"&Decline\""};
  for (const char16_t* way : ways) {
    OpenDialog dialog(english().content);
    auto driven = runDriver(quotedTitle(english().content) + u" " + way + u" gone");
    EXPECT_EQ(driven.exitCode, 0u) << driven.output;
    EXPECT_FALSE(dialog.accepted()) << encodeUtf8String(way);
  }
}

TEST(AgreementDialogTest, DraggingAnEdgeInwardStopsAtTheFirstSize) {
  OpenDialog dialog(english().content);
  HWND window = dialog.window();
  ASSERT_NE(window, nullptr);
  RECT first;
  GetWindowRect(window, &first);
  struct Case {
    int edge;
    RECT proposed;  // 40 pixels in from the edge(s) named
    RECT kept;
  };
  const LONG l = first.left, t = first.top, r = first.right, b = first.bottom;
  const Case cases[] = {
      {WMSZ_LEFT, {l + 40, t, r, b}, first},
      {WMSZ_RIGHT, {l, t, r - 40, b}, first},
      {WMSZ_TOP, {l, t + 40, r, b}, first},
      {WMSZ_BOTTOM, {l, t, r, b - 40}, first},
      {WMSZ_TOPLEFT, {l + 40, t + 40, r, b}, first},
      {WMSZ_TOPRIGHT, {l, t + 40, r - 40, b}, first},
      {WMSZ_BOTTOMLEFT, {l + 40, t, r, b - 40}, first},
      {WMSZ_BOTTOMRIGHT, {l, t, r - 40, b - 40}, first},
      // Moved as a whole while smaller: the dragged edge gives way.
      {WMSZ_RIGHT, {l + 10, t, r - 40, b}, {l + 10, t, r + 10, b}},
      {WMSZ_TOP, {l, t - 5, r, b - 50}, {l, b - 50 - (b - t), r, b - 50}},
  };
  for (const Case& c : cases) {
    RECT proposed = c.proposed;
    LRESULT changed = SendMessageW(window, WM_SIZING, c.edge, reinterpret_cast<LPARAM>(&proposed));
    EXPECT_EQ(changed, 1) << c.edge;
    EXPECT_TRUE(EqualRect(&proposed, &c.kept)) << c.edge << ": " << proposed.left << ","
                                               << proposed.top << "," << proposed.right << ","
                                               << proposed.bottom;
  }
  RECT larger{l - 20, t - 20, r + 20, b + 20};
  RECT unchanged = larger;
  EXPECT_EQ(SendMessageW(window, WM_SIZING, WMSZ_BOTTOMRIGHT, reinterpret_cast<LPARAM>(&larger)), 0);
  EXPECT_TRUE(EqualRect(&larger, &unchanged));
  PostMessageW(window, WM_COMMAND, kAgreementRejectId, 0);
  EXPECT_FALSE(dialog.accepted());
}

TEST(AgreementDialogTest, MaximizingGrowsOnlyTheRichEdit) {
  OpenDialog dialog(english().content);
  auto driven = runDriver(quotedTitle(english().content) + u" list maximize list");
  ASSERT_EQ(driven.exitCode, 0u) << driven.output;
  const auto both = parseListing(driven.output);
  ASSERT_EQ(both.size(), 10u) << driven.output;
  const std::vector<ListedWindow> before(both.begin(), both.begin() + 5);
  const std::vector<ListedWindow> after(both.begin() + 5, both.end());
  EXPECT_NE(after[0].line.find("maximized=1"), std::string::npos) << after[0].line;
  const int grownWidth = after[0].width - before[0].width;
  const int grownHeight = after[0].height - before[0].height;
  ASSERT_GT(grownWidth, 100);
  ASSERT_GT(grownHeight, 100);

  auto same = [&](int id, int dx, int dy, int dw, int dh) {
    const ListedWindow& b = withId(before, id);
    const ListedWindow& a = withId(after, id);
    EXPECT_EQ(a.x, b.x + dx) << id;
    EXPECT_EQ(a.y, b.y + dy) << id;
    EXPECT_EQ(a.width, b.width + dw) << id;
    EXPECT_EQ(a.height, b.height + dh) << id;
  };
  same(kAgreementDescriptionId, 0, 0, 0, 0);
  same(kAgreementTextId, 0, 0, grownWidth, grownHeight);
  same(kAgreementRejectId, grownWidth, grownHeight, 0, 0);
  same(kAgreementAcceptId, grownWidth, grownHeight, 0, 0);

  auto pressed = runDriver(quotedTitle(english().content) + u" press \"&Decline\" gone");
  EXPECT_EQ(pressed.exitCode, 0u) << pressed.output;
  EXPECT_FALSE(dialog.accepted());
}

// Wine has one screen, so the message a move to a denser one brings is sent
// here, from the dialog's own process (its rectangle is a pointer).
TEST(AgreementDialogTest, MovedToADenserScreenEverySizeFollows) {
  OpenDialog dialog(english().content);
  HWND window = dialog.window();
  ASSERT_NE(window, nullptr);
  auto before = parseListing(runDriver(quotedTitle(english().content) + u" list").output);
  ASSERT_EQ(before.size(), 5u);
  RECT frame;
  GetWindowRect(window, &frame);
  RECT suggested{frame.left, frame.top, frame.left + 2 * (frame.right - frame.left),
                 frame.top + 2 * (frame.bottom - frame.top)};
  SendMessageW(window, 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(192, 192),
               reinterpret_cast<LPARAM>(&suggested));
  RECT moved;
  GetWindowRect(window, &moved);
  EXPECT_TRUE(EqualRect(&moved, &suggested));
  auto after = parseListing(runDriver(quotedTitle(english().content) + u" list").output);
  ASSERT_EQ(after.size(), 5u);
  // Twice the density: buttons and margins twice as large (rounding aside),
  // every control still inside the client area.
  for (int id : {kAgreementRejectId, kAgreementAcceptId}) {
    EXPECT_NEAR(withId(after, id).width, 2 * withId(before, id).width, 2) << id;
    EXPECT_NEAR(withId(after, id).height, 2 * withId(before, id).height, 2) << id;
  }
  EXPECT_NEAR(withId(after, kAgreementDescriptionId).x, 2 * withId(before, kAgreementDescriptionId).x, 2);
  for (int id : {kAgreementTextId, kAgreementDescriptionId, kAgreementRejectId, kAgreementAcceptId}) {
    const ListedWindow& c = withId(after, id);
    EXPECT_LE(c.x + c.width, after[0].width) << id;
    EXPECT_LE(c.y + c.height, after[0].height) << id;
  }
  PostMessageW(window, WM_COMMAND, kAgreementRejectId, 0);
  EXPECT_FALSE(dialog.accepted());
}

TEST(AgreementDialogTest, WithoutLoadIconMetricTheIconsComeFromLoadIcon) {
  detail::simulateMissingLoadIconMetric(true);
  OpenDialog dialog(english().content);
  HWND window = dialog.window();
  ASSERT_NE(window, nullptr);
  EXPECT_NE(SendMessageW(window, WM_GETICON, ICON_SMALL, 0), 0);
  EXPECT_NE(SendMessageW(window, WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_TRUE(detail::loadIconMetricLookedUp());
  auto driven = runDriver(quotedTitle(english().content) + u" press 14 gone");
  detail::simulateMissingLoadIconMetric(false);
  EXPECT_EQ(driven.exitCode, 0u) << driven.output;
  EXPECT_TRUE(dialog.accepted());
}

TEST(AgreementDialogTest, TemplateHoldsTheFourItemsInOrder) {
  DialogTemplate dialog = agreementDialogTemplate(english().content);
  EXPECT_EQ(dialog.style, 0x90CD00C8u);
  EXPECT_EQ(dialog.extendedStyle, 0x8u);
  ASSERT_EQ(dialog.items.size(), 4u);
  EXPECT_EQ(dialog.items[0].id, 13u);
  EXPECT_EQ(std::get<std::u16string>(dialog.items[0].windowClass), u"RichEdit20A");
  EXPECT_EQ(dialog.items[0].style, 0x50A10804u);
  EXPECT_EQ(dialog.items[1].id, 10u);
  EXPECT_EQ(dialog.items[2].id, 15u);
  EXPECT_EQ(dialog.items[3].id, 14u);
  EXPECT_EQ(dialog.items[3].style, 0x50010001u);
  Bytes bytes = dialog.serialize();
  EXPECT_EQ((std::vector<int>(bytes.begin(), bytes.begin() + 4)),
            (std::vector<int>{0x01, 0x00, 0xFF, 0xFF}));
}

}  // namespace
}  // namespace quor::win32
