// Fresh state for the install benchmark, run outside the timing:
//   reset.exe              ends every demo client, deletes the installation
//                          folder, the Start-menu folder and the registry keys
//   reset.exe -waitclient  waits (at most 10 s) until a client's window exists
//   reset.exe -hold        keeps the session's desktop open until it is ended:
//                          without a user of it the desktop process ends
//                          between runs and the next run pays for a new one
#include <windows.h>
#include <psapi.h>
#include <shlobj.h>

#include <string>
#include <vector>

namespace {

const std::wstring kProduct = L"Quorvella Streaming Services";

std::wstring shellFolder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}

bool endsWith(const std::wstring& text, const std::wstring& tail) {
  return text.size() >= tail.size() &&
         _wcsicmp(text.c_str() + text.size() - tail.size(), tail.c_str()) == 0;
}

void endClients() {
  std::vector<DWORD> ids(4096);
  DWORD bytes = 0;
  if (!EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &bytes)) return;
  ids.resize(bytes / sizeof(DWORD));
  for (DWORD id : ids) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE,
                                 FALSE, id);
    if (process == nullptr) continue;
    wchar_t image[MAX_PATH * 2] = {};
    DWORD length = MAX_PATH * 2;
    if (QueryFullProcessImageNameW(process, 0, image, &length) &&
        endsWith(image, L"\\QuorvellaClient.exe")) {
      TerminateProcess(process, 0);
      WaitForSingleObject(process, 10000);
    }
    CloseHandle(process);
  }
}

void removeTree(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        removeTree(path);
      } else {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(find, &found));
    FindClose(find);
  }
  RemoveDirectoryW(folder.c_str());
}

bool waitForClient() {
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (FindWindowW(L"QuorvellaClientMainWindow", nullptr) != nullptr) return true;
    Sleep(50);
  }
  return false;
}

// A message-only window: the runs have no screen, where a window of the
// desktop cannot be made, and this one still keeps the desktop open.
void holdDesktop() {
  HWND window = CreateWindowExW(0, L"STATIC", L"peers hold", 0, 0, 0, 1, 1, HWND_MESSAGE,
                                nullptr, nullptr, nullptr);
  if (window == nullptr) return;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc > 1 && std::wstring(argv[1]) == L"-waitclient") return waitForClient() ? 0 : 1;
  if (argc > 1 && std::wstring(argv[1]) == L"-hold") {
    holdDesktop();
    return 0;
  }
  endClients();
  removeTree(shellFolder(CSIDL_APPDATA) + L"\\Quorvella");
  removeTree(shellFolder(CSIDL_LOCAL_APPDATA) + L"\\Quorvella");
  removeTree(shellFolder(CSIDL_PROGRAMS) + L"\\" + kProduct);
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Quorvella");
  RegDeleteTreeW(HKEY_CURRENT_USER,
                 (L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + kProduct).c_str());
  return 0;
}
