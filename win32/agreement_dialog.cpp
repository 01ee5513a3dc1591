#include "win32/agreement_dialog.h"

#include <windows.h>
#include <commctrl.h>
#include <richedit.h>

#include <memory>
#include <vector>

#include "runtime/failures.h"
#include "runtime/log.h"
#include "win32/dialog.h"
#include "win32/late_bound.h"
#include "win32/library_loader.h"
#include "win32/os_error.h"
#include "win32/portable/layout.h"
#include "win32/wide.h"

namespace quor::win32 {

namespace {

// WS_POPUP WS_VISIBLE WS_CAPTION WS_SYSMENU WS_THICKFRAME WS_MAXIMIZEBOX
// DS_MODALFRAME DS_SETFONT DS_FIXEDSYS
constexpr std::uint32_t kDialogStyle = 0x90CD00C8;
constexpr std::uint32_t kDialogExtendedStyle = WS_EX_TOPMOST;
// WS_CHILD WS_VISIBLE WS_BORDER WS_VSCROLL WS_TABSTOP ES_READONLY ES_MULTILINE
constexpr std::uint32_t kRichEditStyle = 0x50A10804;
// WS_CHILD WS_VISIBLE and 0x20, which shows the text plain and left-aligned.
constexpr std::uint32_t kDescriptionStyle = 0x50000020;
constexpr std::uint32_t kButtonStyle = 0x50010000;  // WS_CHILD WS_VISIBLE WS_TABSTOP
constexpr std::uint32_t kDefaultButtonStyle = kButtonStyle | BS_DEFPUSHBUTTON;

// The rich edit 2.0 class, ANSI flavour: the RTF is 7-bit and carries every
// other character as a \u escape.
std::u16string richEditClass() {
  std::u16string name = u"RichEdit20W";
  name.back() = u'A';
  return name;
}

using LoadIconMetricFunction = HRESULT WINAPI(HINSTANCE, PCWSTR, int, HICON*);
LateBoundFunction<LoadIconMetricFunction> loadIconMetric{u"Comctl32.dll", "LoadIconMetric"};
// Windows 10 1607 and later: the density of the window's screen.
using GetDpiForWindowFunction = UINT WINAPI(HWND);
LateBoundFunction<GetDpiForWindowFunction> getDpiForWindow{u"user32.dll", "GetDpiForWindow"};

// The window's density; the system's where the window cannot say.
int windowDpi(HWND window) {
  if (GetDpiForWindowFunction* function = getDpiForWindow.get()) {
    if (UINT dpi = function(window)) return static_cast<int>(dpi);
  }
  HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : USER_DEFAULT_SCREEN_DPI;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi;
}

class AgreementDialog final : public DialogHandler {
 public:
  explicit AgreementDialog(AgreementDialogContent content) : content_(std::move(content)) {}
  ~AgreementDialog() override {
    for (HICON icon : ownedIcons_) DestroyIcon(icon);
    if (scaledFont_ != nullptr) DeleteObject(scaledFont_);
  }

  void initialize() override {
    createdDpi_ = dpi_ = windowDpi(window());
    showText();
    try {
      setIcons();
    } catch (const IoError& failure) {
      log(u"When loading icon: " + failure.text(), kLevelWarning);
    }
    root_ = buildLayout();
    placeWindow();
    // The text was set while the control had no size; start at its top.
    SendDlgItemMessageW(window(), kAgreementTextId, WM_VSCROLL, SB_TOP, 0);
    SetFocus(control(kAgreementTextId));
    // Started from a browser, the dialog must not open behind it.
    SetForegroundWindow(window());
  }

  // Moved to a screen of another density: the font and every size follow,
  // then the window takes the rectangle the system suggests.
  bool dpiChanged(int dpi, const RECT& suggested) override {
    if (!root_ || dpi <= 0 || dpi == dpi_) return false;
    scaleFont(dpi);
    dpi_ = dpi;
    root_ = buildLayout();
    if (!SetWindowPos(window(), nullptr, suggested.left, suggested.top,
                      suggested.right - suggested.left, suggested.bottom - suggested.top,
                      SWP_NOZORDER | SWP_NOACTIVATE)) {
      raiseSystemFailure();
    }
    RECT client;
    if (!GetClientRect(window(), &client)) raiseSystemFailure();
    root_->setBounds(0, 0, client.right, client.bottom);
    return true;
  }

  std::vector<std::u16string> handleRequestImages() const override {
    return content_.clientImages;
  }

  void command(int controlId) override {
    if (controlId == IDCANCEL || controlId == kAgreementRejectId) {
      endDialog(IDCANCEL);
    } else if (controlId == kAgreementAcceptId) {
      endDialog(IDOK);
    }
  }

  bool resized(int width, int height) override {
    // No layout yet: size messages can arrive before initialize has built root_.
    if (!root_) return false;
    root_->setBounds(0, 0, width, height);
    return true;
  }

  // Moves only the edge being dragged, so the opposite one stays put. With a minimum width of 500,
  // a proposal from 100 to 400 becomes -100 to 400 when the left edge is dragged and 100 to 600
  // for the right. A corner can correct both axes; true means that proposed was changed.
  bool sizing(int edge, RECT& proposed) override {
    if (!root_) return false;
    const SIZE minimum = minimumWindowSize();
    bool changed = false;
    if (proposed.right - proposed.left < minimum.cx) {
      if (edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT) {
        proposed.left = proposed.right - minimum.cx;
        changed = true;
      } else if (edge == WMSZ_RIGHT || edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOMRIGHT) {
        proposed.right = proposed.left + minimum.cx;
        changed = true;
      }
    }
    if (proposed.bottom - proposed.top < minimum.cy) {
      if (edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT) {
        proposed.top = proposed.bottom - minimum.cy;
        changed = true;
      } else if (edge == WMSZ_BOTTOM || edge == WMSZ_BOTTOMLEFT || edge == WMSZ_BOTTOMRIGHT) {
        proposed.bottom = proposed.top + minimum.cy;
        changed = true;
      }
    }
    return changed;
  }

 private:
  HWND control(int id) const {
    HWND found = GetDlgItem(window(), id);
    if (found == nullptr) raiseSystemFailure();
    return found;
  }

  void endDialog(INT_PTR result) {
    if (!EndDialog(window(), result)) raiseSystemFailure();
  }

  void showText() {
    // The text mode can be changed only while the control is empty, so this comes before the text.
    SendDlgItemMessageW(window(), kAgreementTextId, EM_SETTEXTMODE, TM_RICHTEXT, 0);
    if (!SetDlgItemTextW(window(), kAgreementTextId, wide(content_.rtf))) raiseSystemFailure();
  }

  // Each size is set as soon as it is loaded, so a failure keeps the first.
  void setIcons() {
    SendMessageW(window(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(loadIcon(LIM_SMALL)));
    SendMessageW(window(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(loadIcon(LIM_LARGE)));
  }

  HICON loadIcon(int metric) {
    HINSTANCE module = GetModuleHandleW(nullptr);
    const wchar_t* name = MAKEINTRESOURCEW(kProductIconId);
    if (LoadIconMetricFunction* load = loadIconMetric.get()) {
      HICON icon = nullptr;
      HRESULT result = load(module, name, metric, &icon);
      // HRESULT_CODE keeps the low 16 bits, which give back the Win32 error: 0x80070715 becomes
      // 0x715, or 1813.
      if (FAILED(result)) raiseOsError(HRESULT_CODE(result));
      ownedIcons_.push_back(icon);  // not shared: ours to destroy
      return icon;
    }
    HICON icon = LoadIconW(module, name);
    if (icon == nullptr) raiseLastError();
    return icon;
  }

  // The dialog's units are measured once, with its font at the density it
  // was made at; a later density scales them.
  int dialogUnitsWide(int units) const {
    RECT r{0, 0, units, 0};
    if (!MapDialogRect(window(), &r)) raiseSystemFailure();
    return MulDiv(r.right - r.left, dpi_, createdDpi_);
  }
  int dialogUnitsHigh(int units) const {
    RECT r{0, 0, 0, units};
    if (!MapDialogRect(window(), &r)) raiseSystemFailure();
    return MulDiv(r.bottom - r.top, dpi_, createdDpi_);
  }

  // The dialog's font at the new density, for the dialog and its controls.
  void scaleFont(int dpi) {
    HFONT current = reinterpret_cast<HFONT>(SendMessageW(window(), WM_GETFONT, 0, 0));
    LOGFONTW font{};
    if (current == nullptr || GetObjectW(current, sizeof font, &font) == 0) return;
    font.lfHeight = MulDiv(font.lfHeight, dpi, dpi_);
    HFONT scaled = CreateFontIndirectW(&font);
    if (scaled == nullptr) return;  // the old font stays readable
    SendMessageW(window(), WM_SETFONT, reinterpret_cast<WPARAM>(scaled), FALSE);
    for (int id : {kAgreementDescriptionId, kAgreementRejectId, kAgreementAcceptId}) {
      SendDlgItemMessageW(window(), id, WM_SETFONT, reinterpret_cast<WPARAM>(scaled), TRUE);
    }
    if (scaledFont_ != nullptr) DeleteObject(scaledFont_);
    scaledFont_ = scaled;
  }

  std::unique_ptr<LayoutComponent> controlLayout(int id, int width, int height, bool grows) {
    SizeHint size{dialogUnitsWide(width), dialogUnitsHigh(height), grows, grows};
    HWND dialog = window();
    return std::make_unique<ControlLayout>(id, size, [dialog](int id, int x, int y, int w, int h) {
      HWND item = GetDlgItem(dialog, id);
      if (item == nullptr || !MoveWindow(item, x, y, w, h, TRUE)) raiseSystemFailure();
      if (!InvalidateRect(item, nullptr, FALSE)) raiseSystemFailure();
    });
  }

  std::unique_ptr<LayoutComponent> buildLayout() {
    auto buttons = std::make_unique<HorizontalBox>();
    // The growing spacer of width 0 takes up spare width and so keeps both buttons at the right;
    // in the column only the agreement text grows.
    buttons->add(std::make_unique<Spacer>(LayoutAxis::Horizontal, 0, true));
    buttons->add(controlLayout(kAgreementRejectId, content_.rejectButtonWidth, 14, false));
    buttons->add(std::make_unique<Spacer>(LayoutAxis::Horizontal, dialogUnitsWide(5), false));
    buttons->add(controlLayout(kAgreementAcceptId, content_.acceptButtonWidth, 14, false));
    auto column = std::make_unique<VerticalBox>();
    column->add(controlLayout(kAgreementDescriptionId, 300, 20, false));
    column->add(controlLayout(kAgreementTextId, 300, 150, true));
    column->add(std::make_unique<Spacer>(LayoutAxis::Vertical, dialogUnitsHigh(14), false));
    column->add(std::move(buttons));
    return std::make_unique<MarginBox>(std::move(column), dialogUnitsWide(8), dialogUnitsHigh(8));
  }

  // The window size whose client area is the layout's preferred size.
  SIZE minimumWindowSize() const {
    const SizeHint preferred = root_->preferredSize();
    // Starting from 0,0 the adjusted rectangle has a negative left and top, so the differences
    // give the full window size: a 600 by 400 client with 8 pixel borders and a 31 pixel top
    // becomes -8,-31 to 608,408, which is 616 by 439.
    RECT r{0, 0, preferred.width, preferred.height};
    if (!AdjustWindowRect(&r, kDialogStyle, FALSE)) raiseSystemFailure();
    return {r.right - r.left, r.bottom - r.top};
  }

  void placeWindow() {
    const SizeHint preferred = root_->preferredSize();
    root_->setBounds(0, 0, preferred.width, preferred.height);
    const SIZE size = minimumWindowSize();
    RECT desktop;
    if (!GetWindowRect(GetDesktopWindow(), &desktop)) raiseSystemFailure();
    const int x = (desktop.right - desktop.left - size.cx) / 2;
    const int y = (desktop.bottom - desktop.top - size.cy) / 2;
    if (!MoveWindow(window(), x, y, size.cx, size.cy, FALSE)) raiseSystemFailure();
  }

  AgreementDialogContent content_;
  std::unique_ptr<LayoutComponent> root_;
  std::vector<HICON> ownedIcons_;
  int createdDpi_ = USER_DEFAULT_SCREEN_DPI;
  int dpi_ = USER_DEFAULT_SCREEN_DPI;
  HFONT scaledFont_ = nullptr;  // ours once a density change made it
};

}  // namespace

DialogTemplate agreementDialogTemplate(const AgreementDialogContent& content) {
  DialogTemplate dialog;
  dialog.title = content.title;
  dialog.style = kDialogStyle;
  dialog.extendedStyle = kDialogExtendedStyle;
  // All bounds are zero because initialize places the controls. The order here is also the Tab
  // order: text, reject, accept.
  dialog.items = {
      {0, 0, kRichEditStyle, 0, 0, 0, 0, kAgreementTextId, richEditClass(), u""},
      {0, 0, kDescriptionStyle, 0, 0, 0, 0, kAgreementDescriptionId, kStaticClass,
       content.description},
      {0, 0, kButtonStyle, 0, 0, 0, 0, kAgreementRejectId, kButtonClass, content.rejectLabel},
      {0, 0, kDefaultButtonStyle, 0, 0, 0, 0, kAgreementAcceptId, kButtonClass,
       content.acceptLabel},
  };
  return dialog;
}

bool showAgreementDialog(const AgreementDialogContent& content) {
  // Most runs show no dialog, so the rich edit classes come only now.
  loadLibrary(u"Riched20.dll");
  return runModalDialog(agreementDialogTemplate(content),
                        std::make_shared<AgreementDialog>(content)) == IDOK;
}

namespace detail {
// Acts on the one loadIconMetric that loadIcon asks in each dialog, so the effect is not tied to a
// single dialog.
void simulateMissingLoadIconMetric(bool missing) {
  if (missing) {
    loadIconMetric.markUnavailable();
  } else {
    loadIconMetric.forget();
  }
}
bool loadIconMetricLookedUp() { return loadIconMetric.lookedUp(); }
}  // namespace detail

}  // namespace quor::win32
