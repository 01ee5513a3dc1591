// uidriver: drives a dialog or message box of another process for UI tests.
// It waits for a top-level window by its caption, then runs the commands in
// order and prints one line per window and control (UTF-8 on stdout).
//
//   uidriver [--timeout MS] CAPTION COMMAND...
//     list            the window (client size, icons) and each control:
//                     class, id, text, rectangle in the window's client area
//     press ID|TEXT   BM_CLICK on the button with that id or text ('&' ignored)
//     escape          Escape to the focused control, as a user would press it
//     close           the close box (SC_CLOSE)
//     maximize        the maximize box (SC_MAXIMIZE)
//     gone            wait until the window no longer exists
//
// Exit codes: 0 done, 1 no such window in time, 2 usage, 3 no such control,
// 4 a message to the window failed or timed out.
#include <windows.h>

#include <cwctype>
#include <string>
#include <vector>

namespace {

constexpr UINT kSendTimeoutMillis = 5000;

struct Failure {
  int exitCode;
  std::wstring text;
};

void write(const std::wstring& text) {
  int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                   nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(),
                      length, nullptr, nullptr);
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()),
            &written, nullptr);
}

LRESULT send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR result = 0;
  // Not SMTO_ABORTIFHUNG: a dialog idle for a few seconds may count as hung.
  // Some versions of Wine answer 0 for a successful send whose result is 0,
  // so only a 0 with an error set is a failure.
  SetLastError(0);
  if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, kSendTimeoutMillis,
                           &result) &&
      GetLastError() != 0) {
    throw Failure{4, L"message " + std::to_wstring(message) + L" failed, error " +
                         std::to_wstring(GetLastError())};
  }
  return static_cast<LRESULT>(result);
}

HWND waitForWindow(const std::wstring& caption, DWORD timeoutMillis) {
  const ULONGLONG end = GetTickCount64() + timeoutMillis;
  for (;;) {
    // The first visible one: a hidden window may carry the same caption.
    for (HWND window = FindWindowExW(nullptr, nullptr, nullptr, caption.c_str());
         window != nullptr; window = FindWindowExW(nullptr, window, nullptr, caption.c_str())) {
      if (IsWindowVisible(window)) return window;
    }
    if (GetTickCount64() >= end) throw Failure{1, L"no window \"" + caption + L"\""};
    Sleep(50);
  }
}

// WM_GETTEXT is marshalled across processes; rich edits answer plain text.
std::wstring windowText(HWND window) {
  const LRESULT length = send(window, WM_GETTEXTLENGTH, 0, 0);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const LRESULT got = send(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(got));
  return text;
}

std::wstring className(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

// Quoted, with line ends and quotes escaped, cut after 400 units.
std::wstring quoted(const std::wstring& text) {
  std::wstring out = L"\"";
  for (std::size_t i = 0; i < text.size() && i < 400; ++i) {
    switch (text[i]) {
      case L'\r': out += L"\\r"; break;
      case L'\n': out += L"\\n"; break;
      case L'"': out += L"\\\""; break;
      case L'\\': out += L"\\\\"; break;
      default: out += text[i];
    }
  }
  return out + (text.size() > 400 ? L"...\"" : L"\"");
}

std::wstring rectangleText(const RECT& r) {
  return std::to_wstring(r.left) + L" " + std::to_wstring(r.top) + L" " +
         std::to_wstring(r.right - r.left) + L" " + std::to_wstring(r.bottom - r.top);
}

std::vector<HWND> controls(HWND window) {
  std::vector<HWND> found;
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    found.push_back(child);
  }
  return found;
}

void list(HWND window) {
  RECT client;
  GetClientRect(window, &client);
  RECT frame;
  GetWindowRect(window, &frame);
  write(L"window class=" + className(window) + L" text=" + quoted(windowText(window)) +
        L" frame=" + rectangleText(frame) + L" client=" + std::to_wstring(client.right) + L" " +
        std::to_wstring(client.bottom) + L" maximized=" + (IsZoomed(window) ? L"1" : L"0") +
        L" smallicon=" + (send(window, WM_GETICON, ICON_SMALL, 0) != 0 ? L"1" : L"0") +
        L" bigicon=" + (send(window, WM_GETICON, ICON_BIG, 0) != 0 ? L"1" : L"0") + L"\n");
  for (HWND control : controls(window)) {
    RECT r;
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
    write(L"control class=" + className(control) +
          L" id=" + std::to_wstring(static_cast<int>(GetDlgCtrlID(control))) +
          L" rect=" + rectangleText(r) + L" visible=" + (IsWindowVisible(control) ? L"1" : L"0") +
          L" text=" + quoted(windowText(control)) + L"\n");
  }
}

std::wstring withoutAmpersands(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text) {
    if (c != L'&') out += static_cast<wchar_t>(std::towlower(c));
  }
  return out;
}

bool isNumber(const std::wstring& text) {
  if (text.empty()) return false;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
  }
  return true;
}

HWND findControl(HWND window, const std::wstring& idOrText) {
  for (HWND control : controls(window)) {
    if (isNumber(idOrText) ? GetDlgCtrlID(control) == std::stoi(idOrText)
                           : withoutAmpersands(windowText(control)) == withoutAmpersands(idOrText)) {
      return control;
    }
  }
  throw Failure{3, L"no control " + idOrText};
}

void pressEscape(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  HWND target = window;
  if (GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) && info.hwndFocus) {
    target = info.hwndFocus;
  }
  // Posted like real input, so the dialog's own loop (IsDialogMessage) sees it.
  PostMessageW(target, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
  PostMessageW(target, WM_KEYUP, VK_ESCAPE, static_cast<LPARAM>(0xC0010001u));
}

void waitGone(HWND window, DWORD timeoutMillis) {
  const ULONGLONG end = GetTickCount64() + timeoutMillis;
  while (IsWindow(window)) {
    if (GetTickCount64() >= end) throw Failure{1, L"window still there"};
    Sleep(50);
  }
}

int usage() {
  write(L"usage: uidriver [--timeout MS] CAPTION list|press ID|TEXT|escape|close|maximize|gone...\n");
  return 2;
}

int run(std::vector<std::wstring> arguments) {
  // Generous: under a loaded test run a window can take seconds to appear.
  DWORD timeout = 30000;
  if (arguments.size() >= 2 && arguments[0] == L"--timeout") {
    timeout = static_cast<DWORD>(std::stoul(arguments[1]));
    arguments.erase(arguments.begin(), arguments.begin() + 2);
  }
  if (arguments.size() < 2) return usage();
  HWND window = waitForWindow(arguments[0], timeout);
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::wstring& command = arguments[i];
    if (command == L"list") {
      list(window);
    } else if (command == L"press" && i + 1 < arguments.size()) {
      HWND button = findControl(window, arguments[++i]);
      send(button, BM_CLICK, 0, 0);
    } else if (command == L"escape") {
      pressEscape(window);
    } else if (command == L"close") {
      PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    } else if (command == L"maximize") {
      send(window, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    } else if (command == L"gone") {
      waitGone(window, timeout);
    } else {
      return usage();
    }
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  try {
    return run(std::vector<std::wstring>(argv + 1, argv + argc));
  } catch (const Failure& failure) {
    write(L"uidriver: " + failure.text + L"\n");
    return failure.exitCode;
  } catch (const std::exception&) {
    return usage();
  }
}
