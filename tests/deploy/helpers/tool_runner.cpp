// Takes a deployment tool's place under Wine, for the deployment files'
// value test: runs a command line as the tool does and prints its whole exit
// code (a Unix parent of wine sees only the low 8 bits), and reads back what
// the tool's detection reads.
//   tool_runner run FOLDER COMMANDLINE [MARKER]  the code; MARKER held meanwhile
//   tool_runner value KEY NAME                   a REG_SZ under HKEY_CURRENT_USER, or "(none)"
//   tool_runner exists PATH                      1 or 0; %VARIABLES% expanded
//   tool_runner version FILE                     the fixed product version a.b.c.d
//   tool_runner held MUTEX                       1 when the named mutex exists, else 0
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

int run(const std::wstring& folder, const std::wstring& commandLine, const wchar_t* marker) {
  HANDLE held = marker ? CreateMutexW(nullptr, TRUE, marker) : nullptr;
  if (marker && held == nullptr) return 2;
  // CreateProcessW looks for a bare program name in the parent's current
  // folder (after its own): the tool's content folder.
  if (!SetCurrentDirectoryW(folder.c_str())) return 2;
  std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
  writable.push_back(0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  DWORD code = 0xFFFFFFFF;
  if (CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr,
                     folder.c_str(), &startup, &process)) {
    WaitForSingleObject(process.hProcess, 300000);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  if (held != nullptr) CloseHandle(held);
  std::printf("%lu\n", static_cast<unsigned long>(code));
  return 0;
}

int value(const wchar_t* key, const wchar_t* name) {
  wchar_t text[2048] = {};
  DWORD size = sizeof text;
  if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_SZ, nullptr, text, &size) !=
      ERROR_SUCCESS) {
    std::printf("(none)\n");
  } else {
    std::printf("%ls\n", text);
  }
  return 0;
}

int exists(const wchar_t* path) {
  wchar_t expanded[MAX_PATH * 2] = {};
  ExpandEnvironmentStringsW(path, expanded, MAX_PATH * 2);
  std::printf("%d\n", GetFileAttributesW(expanded) != INVALID_FILE_ATTRIBUTES ? 1 : 0);
  return 0;
}

int version(const wchar_t* file) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(file, &ignored);
  std::vector<BYTE> block(size);
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (size == 0 || !GetFileVersionInfoW(file, 0, size, block.data()) ||
      !VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length)) {
    return 1;
  }
  std::printf("%lu.%lu.%lu.%lu\n", HIWORD(fixed->dwProductVersionMS),
              LOWORD(fixed->dwProductVersionMS), HIWORD(fixed->dwProductVersionLS),
              LOWORD(fixed->dwProductVersionLS));
  return 0;
}

int held(const wchar_t* name) {
  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, name);
  std::printf("%d\n", mutex != nullptr ? 1 : 0);
  if (mutex != nullptr) CloseHandle(mutex);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"run" && (argc == 4 || argc == 5)) {
    return run(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
  }
  if (mode == L"value" && argc == 4) return value(argv[2], argv[3]);
  if (mode == L"exists" && argc == 3) return exists(argv[2]);
  if (mode == L"version" && argc == 3) return version(argv[2]);
  if (mode == L"held" && argc == 3) return held(argv[2]);
  std::fprintf(stderr, "usage: tool_runner run|value|exists|version|held ...\n");
  return 2;
}
