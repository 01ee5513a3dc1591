// showinstall: prints what an installation left for the current user: the
// files with their times, the installation record, the add/remove-programs
// entry, the Start-menu shortcuts with their targets and the command line
// the demo client was started with. Used by the demo command.
#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>
#include <string>

namespace {

// Names the last folder under both the application data and Start-menu folders and ends or sits in
// both registry paths, so it must match the installed name exactly.
const std::wstring kProduct = L"Quorvella Streaming Services";

// The null token asks for the current user's folder, and SHGFP_TYPE_CURRENT for where it is now,
// even if it was redirected from the default.
std::wstring shellFolder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}

void printUtf8(const std::wstring& text) {
  // A length of -1 makes both calls count the terminator, so the string gets one byte less: "é"
  // takes 2 bytes plus the NUL, size is 3 and 2 bytes are written out. The second call puts its
  // NUL on the string's own terminator.
  int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string bytes(size > 0 ? size - 1 : 0, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, bytes.data(), size, nullptr, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

void line(const std::wstring& text) { printUtf8(text + L"\n"); }

std::wstring utcText(const FILETIME& time) {
  SYSTEMTIME utc;
  FileTimeToSystemTime(&time, &utc);
  wchar_t text[32];
  swprintf(text, 32, L"%04u-%02u-%02u %02u:%02u:%02u UTC", utc.wYear, utc.wMonth, utc.wDay,
           utc.wHour, utc.wMinute, utc.wSecond);
  return text;
}

void printFiles(const std::wstring& folder) {
  line(L"Installed files in " + folder + L":");
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return line(L"  (none)");
  do {
    // Skips subfolders, including the . and .. entries that a * search returns; continue still
    // runs FindNextFileW in the loop condition, so the search moves on.
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    wchar_t size[32];
    swprintf(size, 32, L"%10lu", found.nFileSizeLow);
    line(L"  " + std::wstring(size) + L"  " + utcText(found.ftLastWriteTime) + L"  " +
         found.cFileName);
  } while (FindNextFileW(find, &found));
  FindClose(find);
}

void printValues(const std::wstring& title, const std::wstring& key) {
  line(L"");
  line(title + L" (HKEY_CURRENT_USER\\" + key + L"):");
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) {
    return line(L"  (none)");
  }
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];
    // The lengths are set anew on each pass, since RegEnumValueW overwrites them with what it
    // returned.
    DWORD nameLength = 256, type = 0;
    BYTE data[4096] = {};
    // Two bytes of the zeroed buffer stay out of reach, so text stored in the registry without a
    // terminator still ends in a zero wchar_t when it is read as a string below.
    DWORD dataSize = sizeof data - 2;
    if (RegEnumValueW(opened, index, name, &nameLength, nullptr, &type, data, &dataSize) !=
        ERROR_SUCCESS) {
      break;
    }
    std::wstring value = type == REG_DWORD ? std::to_wstring(*reinterpret_cast<DWORD*>(data))
                                           : std::wstring(reinterpret_cast<wchar_t*>(data));
    line(L"  " + std::wstring(name) + L" = " + value);
  }
  RegCloseKey(opened);
}

// link and file are two interfaces of one shell link object: Load through file replaces what the
// getters on link return, so one object serves for each shortcut in turn.
void printShortcut(IShellLinkW* link, IPersistFile* file, const std::wstring& path) {
  if (FAILED(file->Load(path.c_str(), STGM_READ))) return line(L"  " + path + L": unreadable");
  wchar_t target[MAX_PATH] = {}, arguments[MAX_PATH] = {}, folder[MAX_PATH] = {},
          icon[MAX_PATH] = {};
  int iconIndex = 0;
  link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH);
  link->GetArguments(arguments, MAX_PATH);
  link->GetWorkingDirectory(folder, MAX_PATH);
  link->GetIconLocation(icon, MAX_PATH, &iconIndex);
  line(L"  " + path.substr(path.rfind(L'\\') + 1));
  line(L"      target:    " + std::wstring(target) + L" " + arguments);
  line(L"      in folder: " + std::wstring(folder));
  if (icon[0] != 0) line(L"      icon:      " + std::wstring(icon) + L"," + std::to_wstring(iconIndex));
}

void printShortcuts(const std::wstring& folder) {
  line(L"");
  line(L"Start-menu shortcuts in " + folder + L":");
  CoInitialize(nullptr);
  IShellLinkW* link = nullptr;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<void**>(&link))) &&
      SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((folder + L"\\*.lnk").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
      do printShortcut(link, file, folder + L"\\" + found.cFileName);
      while (FindNextFileW(find, &found));
      FindClose(find);
    }
  }
  // Both interfaces must be released before CoUninitialize; a pointer is still null if its step
  // above failed.
  if (file != nullptr) file->Release();
  if (link != nullptr) link->Release();
  CoUninitialize();
}

void printClientCommandLine(const std::wstring& folder) {
  line(L"");
  line(L"The client was started as:");
  std::wstring recorded = folder + L"\\quodemo-commandline.tmp";
  // Polls up to 50 times, 100 ms apart, so about 5 seconds, for a client that has not written its
  // record yet. After that the open fails and the section says (not recorded).
  for (int i = 0; i < 50 && GetFileAttributesW(recorded.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) {
    Sleep(100);
  }
  FILE* in = _wfopen(recorded.c_str(), L"rb");
  if (in == nullptr) return line(L"  (not recorded)");
  char buffer[4096];
  size_t read = std::fread(buffer, 1, sizeof buffer, in);
  std::fclose(in);
  std::fputs("  ", stdout);
  // The bytes go out as the file holds them, up to 4096, without the conversion printUtf8 does.
  std::fwrite(buffer, 1, read, stdout);
  std::fputs("\n", stdout);
}

}  // namespace

int main() {
  std::wstring folder = shellFolder(CSIDL_APPDATA) + L"\\Quorvella\\" + kProduct;
  printFiles(folder);
  printValues(L"Installation record", L"Software\\Quorvella\\" + kProduct + L"\\Demo Version");
  printValues(L"Add/remove-programs entry",
              L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + kProduct);
  printShortcuts(shellFolder(CSIDL_PROGRAMS) + L"\\" + kProduct);
  printClientCommandLine(folder);
  return 0;
}
