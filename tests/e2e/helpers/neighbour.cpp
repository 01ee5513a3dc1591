// Another program of the same user on the desktop, as the end-to-end tests
// need one beside the installer:
//   event <name>                 holds an event of that name until ended
//   mutex <name>                 holds a mutex of that name, and shows a
//                                hidden window, until ended
//   forge <caption> owner|<pid>  sends the window of that caption handle
//                                requests (kind 5) for every small handle
//                                value of the window's own process, passing
//                                that window as the sender, or of <pid>,
//                                passing a window of <pid>; 0 once sent, 2
//                                when no such window came
//   plant <folder> <count> <bytes> sites|flat
//                                plants count files below folder: each in a
//                                folder of its own as "id.dat" (sites) or all
//                                in folder (flat), each of that size: its
//                                number, then zeros; 0 when all were made
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

int holdUntilEnded(HANDLE object) {
  if (object == nullptr) return 2;
  Sleep(600000);  // the test ends it
  CloseHandle(object);
  return 0;
}

// The window makes the process one a forged request can claim to come from.
int holdWithWindow(HANDLE object) {
  if (object == nullptr) return 2;
  CreateWindowExW(0, L"STATIC", L"quor neighbour", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                  nullptr, nullptr);
  MSG message;
  SetTimer(nullptr, 0, 600000, nullptr);  // the test ends it
  while (GetMessageW(&message, nullptr, 0, 0) > 0 && message.message != WM_TIMER) {
    DispatchMessageW(&message);
  }
  CloseHandle(object);
  return 0;
}

struct WindowSearch {
  DWORD processId;
  HWND found;
};

BOOL CALLBACK takeWindowOf(HWND window, LPARAM lParam) {
  auto* search = reinterpret_cast<WindowSearch*>(lParam);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->processId) return TRUE;
  search->found = window;
  return FALSE;
}

HWND windowOf(DWORD processId) {
  WindowSearch search{processId, nullptr};
  for (int i = 0; i < 200 && search.found == nullptr; ++i) {
    EnumWindows(takeWindowOf, reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) Sleep(50);
  }
  return search.found;
}

HWND waitForWindow(const std::wstring& caption) {
  for (int i = 0; i < 600; ++i) {
    if (HWND window = FindWindowW(nullptr, caption.c_str())) return window;
    Sleep(50);
  }
  return nullptr;
}

// Handle values are multiples of 4; the first thousand hold every
// handle an installer opens.
int forgeHandleRequests(const std::wstring& caption, const std::wstring& target) {
  HWND window = waitForWindow(caption);
  if (window == nullptr) return 2;
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  HWND sender = window;
  if (target != L"owner") {
    processId = static_cast<DWORD>(_wtoi(target.c_str()));
    sender = windowOf(processId);
    if (sender == nullptr) return 3;
  }
  for (std::uint32_t handle = 4; handle <= 4 * 1024; handle += 4) {
    unsigned char record[24] = {};
    std::memcpy(record, &handle, 4);
    std::memcpy(record + 8, &processId, 4);
    COPYDATASTRUCT data{5, sizeof record, record};
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, WM_COPYDATA, reinterpret_cast<WPARAM>(sender),
                        reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 5000, &result);
  }
  return 0;
}

// The file's number first, so that no two hold the same text, then zeros.
bool makeFile(const std::wstring& path, int number, LONG bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const std::string text = std::to_string(number);
  DWORD written = 0;
  const bool sized =
      (bytes < static_cast<LONG>(text.size()) ||
       WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) &&
      SetFilePointer(file, bytes, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
      SetEndOfFile(file);
  CloseHandle(file);
  return sized;
}

int plant(const std::wstring& folder, int count, LONG bytes, bool sites) {
  CreateDirectoryW(folder.c_str(), nullptr);
  for (int i = 0; i < count; ++i) {
    std::wstring path = folder + L"\\s" + std::to_wstring(i);
    if (sites) {
      if (!CreateDirectoryW(path.c_str(), nullptr)) return 3;
      path += L"\\id.dat";
    }
    if (!makeFile(path, i, bytes)) return 4;
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"event" && argc > 2) return holdUntilEnded(CreateEventW(nullptr, TRUE, FALSE, argv[2]));
  if (mode == L"mutex" && argc > 2) return holdWithWindow(CreateMutexW(nullptr, FALSE, argv[2]));
  if (mode == L"forge" && argc > 3) return forgeHandleRequests(argv[2], argv[3]);
  if (mode == L"plant" && argc > 5) {
    return plant(argv[2], _wtoi(argv[3]), _wtoi(argv[4]), std::wstring(argv[5]) == L"sites");
  }
  return 1;
}
