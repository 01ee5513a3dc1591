#include "e2e/support/e2e_installation.h"

#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace quor::e2e {


std::wstring folderOf(int csidl) {
  wchar_t path[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}

std::wstring installFolder(const std::wstring& group) {
  return folderOf(CSIDL_APPDATA) + L"\\Quorvella\\" + kProduct + group;
}
std::wstring menuFolder(const std::wstring& group) {
  return folderOf(CSIDL_PROGRAMS) + L"\\" + kProduct + group;
}

std::wstring setupPath() {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path = self;
  return path.substr(0, path.rfind(L'\\')) + L"\\quorsetup.exe";
}

std::string utf8(const std::wstring& text) {
  int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                   nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(),
                      length, nullptr, nullptr);
  return bytes;
}

bool exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void removeTree(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring path = folder + L"\\" + name;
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

std::string readFile(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::wstring> namesMatching(const std::wstring& pattern) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(pattern.c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do names.push_back(found.cFileName);
    while (FindNextFileW(find, &found));
    FindClose(find);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool keyExists(const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

std::optional<std::wstring> registryText(const std::wstring& key, const std::wstring& name) {
  wchar_t value[2048] = {};
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, value,
                   &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(value);
}

LinkFields readLink(const std::wstring& file) {
  LinkFields fields;
  CoInitialize(nullptr);
  IShellLinkW* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_IShellLinkW, reinterpret_cast<void**>(&link)))) {
    IPersistFile* persist = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
      if (SUCCEEDED(persist->Load(file.c_str(), STGM_READ))) {
        wchar_t text[MAX_PATH] = {};
        link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH);
        fields.path = text;
        link->GetArguments(text, MAX_PATH);
        fields.arguments = text;
        link->GetWorkingDirectory(text, MAX_PATH);
        fields.workingFolder = text;
        link->GetIconLocation(text, MAX_PATH, &fields.iconIndex);
        fields.icon = text;
      }
      persist->Release();
    }
    link->Release();
  }
  CoUninitialize();
  return fields;
}

bool clientRunning(const std::wstring& group) {
  HANDLE marker = OpenMutexW(SYNCHRONIZE, FALSE, (L"QuorvellaClientRunning" + group).c_str());
  if (marker == nullptr) return false;
  CloseHandle(marker);
  return true;
}

// Ends every demo client and waits until it is gone, so that no test sees
// another's client or finds its files locked; a client that is still
// starting (its running marker made, its window not yet) is waited for.
// A client left running would also keep the test's output pipe open.
void endDemoClients(const std::wstring& group) {
  for (int i = 0; i < 100 && clientRunning(group); ++i) {
    HWND window = FindWindowW((L"QuorvellaClientMainWindow" + group).c_str(), nullptr);
    if (window == nullptr) {
      Sleep(50);
      continue;
    }
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, processId);
    COPYDATASTRUCT request = {2, 0, nullptr};
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&request),
                        SMTO_ABORTIFHUNG, 2000, &result);
    if (process != nullptr) {
      if (WaitForSingleObject(process, 5000) == WAIT_TIMEOUT) TerminateProcess(process, 9);
      WaitForSingleObject(process, 5000);
      CloseHandle(process);
    }
  }
}

void endStartedClient(const std::wstring& group) {
  for (int i = 0; i < 200 && !clientRunning(group); ++i) Sleep(25);
  endDemoClients(group);
}

DWORD runSetup(const std::wstring& arguments, const std::wstring& program,
               const std::wstring& workingFolder) {
  std::wstring line = L"\"" + program + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  std::vector<wchar_t> writable(line.begin(), line.end());
  writable.push_back(0);
  if (!CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      workingFolder.empty() ? nullptr : workingFolder.c_str(), &startup,
                      &process)) {
    return 0xFFFFFFFF;
  }
  WaitForSingleObject(process.hProcess, 120000);
  DWORD code = 0xFFFFFFFF;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

// The client records its command line beside itself; it may take a moment.
// The client makes the file, then writes it: an empty one is still coming.
std::string clientCommandLine(const std::wstring& folder) {
  std::wstring file = folder + L"\\quodemo-commandline.tmp";
  std::string text;
  for (int i = 0; i < 100 && (text = readFile(file)).empty(); ++i) Sleep(50);
  return text;
}

void removeInstallation(const std::wstring& group) {
  // A client may still be starting (no window yet) and hold its files.
  for (int i = 0; i < 50; ++i) {
    endDemoClients(group);
    removeTree(installFolder(group));
    if (!exists(installFolder(group))) break;
    Sleep(100);
  }
  removeTree(menuFolder(group));
  // A protected-mode install writes into the low-integrity folder itself.
  DeleteFileW((folderOf(CSIDL_LOCAL_APPDATA) + L"Low\\quodemo-commandline.tmp").c_str());
  RegDeleteTreeW(HKEY_CURRENT_USER, (kProductKey + group).c_str());
  RegDeleteTreeW(HKEY_CURRENT_USER, (kEntryKey + group).c_str());
}

}  // namespace quor::e2e
