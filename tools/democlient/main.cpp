// The demo client: shipped only in the demo payload as QuorvellaClient.exe.
// It takes the client's side of the coordination with the installer: the
// running marker and its per-process marker, the main window that ends on
// the termination request, and a record of its command line
// ("quodemo-commandline.tmp" beside itself, a name the old-version removal
// deletes) for the tests. The group is the -group: switch, else the one in
// "quorlauncher-global.txt" beside the executable, else empty.
//
// Switches (any others, such as -inv:installer, are only recorded):
//   -hang             the window never answers (messages are not pumped)
//   -nowindow         no window; only the markers
//   -ignoreterminate  the window answers the request but does not end
//   -exitafter:MS     end on its own after MS milliseconds in any mode
//   -linger:MS        after letting the markers go, end only MS ms later
//                     (a client whose process is still exiting)
//   -installonly, -uninstall   record the command line and end at once
#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr ULONG_PTR kTerminateRequest = 2;
constexpr UINT_PTR kExitTimer = 1;

struct Options {
  bool hang = false;
  bool noWindow = false;
  bool ignoreTerminate = false;
  bool endAtOnce = false;
  DWORD exitAfter = INFINITE;
  DWORD linger = 0;
  std::wstring group;
  bool groupGiven = false;
};

Options options;

std::wstring moduleFolder() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return L".";
    if (length < path.size()) {
      std::wstring text(path.data(), length);
      return text.substr(0, text.find_last_of(L'\\'));
    }
    path.resize(path.size() * 2);
  }
}

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

std::wstring fromUtf8(const std::string& bytes) {
  if (bytes.empty()) return {};
  int size = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(), size);
  return out;
}

void writeFileText(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

// "\xEF\xBB\xBFgroup:" + group + "\r\n", as the installer writes it.
std::wstring groupFromGlobalFile(const std::wstring& folder) {
  HANDLE file = CreateFileW((folder + L"\\quorlauncher-global.txt").c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return L"";
  char buffer[512];
  DWORD read = 0;
  ReadFile(file, buffer, sizeof buffer, &read, nullptr);
  CloseHandle(file);
  std::wstring text = fromUtf8(std::string(buffer, read));
  if (!text.empty() && text[0] == 0xFEFF) text.erase(0, 1);
  if (text.rfind(L"group:", 0) != 0) return L"";
  text.erase(0, 6);
  return text.substr(0, text.find_first_of(L"\r\n"));
}

void parseSwitches() {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 1; arguments != nullptr && i < count; ++i) {
    const std::wstring argument = arguments[i];
    if (argument == L"-hang") options.hang = true;
    if (argument == L"-nowindow") options.noWindow = true;
    if (argument == L"-ignoreterminate") options.ignoreTerminate = true;
    if (argument == L"-installonly" || argument == L"-uninstall") options.endAtOnce = true;
    if (argument.rfind(L"-exitafter:", 0) == 0) {
      options.exitAfter = static_cast<DWORD>(wcstoul(argument.c_str() + 11, nullptr, 10));
    }
    if (argument.rfind(L"-linger:", 0) == 0) {
      options.linger = static_cast<DWORD>(wcstoul(argument.c_str() + 8, nullptr, 10));
    }
    if (argument.rfind(L"-group:", 0) == 0) {
      options.group = argument.substr(7);
      options.groupGiven = true;
    }
  }
  LocalFree(arguments);
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COPYDATA: {
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      if (data != nullptr && data->dwData == kTerminateRequest && !options.ignoreTerminate) {
        DestroyWindow(window);
      }
      return TRUE;
    }
    case WM_TIMER:
      if (wParam == kExitTimer) DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

int runWindow(HINSTANCE instance) {
  const std::wstring className = L"QuorvellaClientMainWindow" + options.group;
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = windowProcedure;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = className.c_str();
  if (!RegisterClassW(&windowClass)) return 1;
  HWND window = CreateWindowW(className.c_str(), L"Quorvella Streaming Services", WS_OVERLAPPEDWINDOW,
                              CW_USEDEFAULT, CW_USEDEFAULT, 320, 200, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  if (options.hang) {
    Sleep(options.exitAfter);
    return 0;
  }
  if (options.exitAfter != INFINITE) SetTimer(window, kExitTimer, options.exitAfter, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  const std::wstring folder = moduleFolder();
  writeFileText(folder + L"\\quodemo-commandline.tmp", utf8(GetCommandLineW()));
  parseSwitches();
  if (options.endAtOnce) return 0;
  if (!options.groupGiven) options.group = groupFromGlobalFile(folder);

  // Both markers live as long as the process; the system closes them at exit.
  HANDLE running = CreateMutexW(nullptr, FALSE, (L"QuorvellaClientRunning" + options.group).c_str());
  HANDLE own = CreateMutexW(nullptr, FALSE, (L"QuorvellaClientPid" + options.group +
                                             std::to_wstring(GetCurrentProcessId())).c_str());
  int result = 0;
  if (options.noWindow) {
    Sleep(options.exitAfter);
  } else {
    result = runWindow(instance);
  }
  if (own != nullptr) CloseHandle(own);
  if (running != nullptr) CloseHandle(running);
  if (options.linger != 0) Sleep(options.linger);
  return result;
}
