#include "e2e/support/fault_run.h"

#include <algorithm>
#include <vector>

namespace quor::e2e {

namespace {

constexpr DWORD kPollMillis = 50;
constexpr DWORD kGraceAfterWindowMillis = 3000;

struct WindowSearch {
  DWORD processId;
  bool found;
};

BOOL CALLBACK findVisibleWindow(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<WindowSearch*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == search->processId && IsWindowVisible(window)) {
    search->found = true;
    return FALSE;
  }
  return TRUE;
}

bool hasVisibleWindow(DWORD processId) {
  WindowSearch search{processId, false};
  EnumWindows(findVisibleWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::wstring freshRunFolder() {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  std::wstring folder = std::wstring(temp) + L"quor-fault-run";
  removeTree(folder);
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

std::string logFiles(const std::wstring& folder) {
  std::string text;
  for (const std::wstring& name : namesMatching(folder + L"\\log_*")) {
    text += readFile(folder + L"\\" + name);
  }
  return text;
}

}  // namespace

SetupRun::SetupRun(const std::wstring& arguments, const std::wstring& program)
    : folder_(freshRunFolder()) {
  std::wstring line = L"\"" + program + L"\" -logfile " + arguments;
  std::vector<wchar_t> writable(line.begin(), line.end());
  writable.push_back(0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (!CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder_.c_str(), &startup, &process_)) {
    process_ = {};
  }
}

SetupRun::~SetupRun() {
  if (!started()) return;
  if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
    TerminateProcess(process_.hProcess, 9);
    WaitForSingleObject(process_.hProcess, 5000);
  }
  CloseHandle(process_.hThread);
  CloseHandle(process_.hProcess);
}

SetupOutcome SetupRun::finish(DWORD timeoutMillis) {
  SetupOutcome outcome;
  if (!started()) return outcome;
  ULONGLONG end = GetTickCount64() + timeoutMillis;
  while (WaitForSingleObject(process_.hProcess, kPollMillis) == WAIT_TIMEOUT) {
    if (!outcome.showedWindow && hasVisibleWindow(process_.dwProcessId)) {
      outcome.showedWindow = true;
      end = std::min(end, GetTickCount64() + kGraceAfterWindowMillis);
    }
    if (GetTickCount64() >= end) {
      TerminateProcess(process_.hProcess, 0xFFFFFFFF);
      WaitForSingleObject(process_.hProcess, 5000);
      break;
    }
  }
  GetExitCodeProcess(process_.hProcess, &outcome.exitCode);
  outcome.log = logFiles(folder_);
  return outcome;
}

SetupOutcome runLogged(const std::wstring& arguments, const std::wstring& program) {
  return SetupRun(arguments, program).finish();
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string between(const std::string& text, const std::string& before,
                    const std::string& after) {
  std::size_t start = text.find(before);
  if (start == std::string::npos) return "";
  start += before.size();
  std::size_t stop = text.find(after, start);
  return stop == std::string::npos ? "" : text.substr(start, stop - start);
}

}  // namespace quor::e2e
