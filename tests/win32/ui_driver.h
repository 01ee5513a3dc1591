// Running uidriver.exe (built beside the test executables) as a second
// process against a dialog of the test, and reading what it printed.
#pragma once

#include <windows.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "formats/charsets.h"
#include "win32/portable/file_path.h"
#include "win32/processes.h"
#include "win32/wide.h"

namespace quor::testing {

struct DriverResult {
  DWORD exitCode = 0;
  std::string output;  // UTF-8
};

// One run of the driver; the constructor starts it, finish() waits for it.
class UiDriver {
 public:
  explicit UiDriver(const std::u16string& arguments) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, L"uid", 0, outputPath_);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    output_ = CreateFileW(outputPath_, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                          &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output_;
    startup.hStdError = output_;
    std::u16string commandLine = u"uidriver " + arguments;
    started_ = CreateProcessW(win32::wide(driverPath()), win32::wide(commandLine.data()), nullptr,
                              nullptr, TRUE, 0, nullptr, nullptr, &startup, &process_) != 0;
  }
  ~UiDriver() {
    if (started_) {
      if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_.hProcess, 9);
      }
      CloseHandle(process_.hThread);
      CloseHandle(process_.hProcess);
    }
    if (output_ != INVALID_HANDLE_VALUE) CloseHandle(output_);
    DeleteFileW(outputPath_);
  }
  UiDriver(const UiDriver&) = delete;
  UiDriver& operator=(const UiDriver&) = delete;

  bool started() const { return started_; }

  DriverResult finish(DWORD waitMillis = 30000) {
    DriverResult result;
    if (!started_) return {999, "uidriver.exe did not start"};
    if (WaitForSingleObject(process_.hProcess, waitMillis) != WAIT_OBJECT_0) {
      TerminateProcess(process_.hProcess, 9);
    }
    GetExitCodeProcess(process_.hProcess, &result.exitCode);
    CloseHandle(output_);
    output_ = INVALID_HANDLE_VALUE;
    if (std::FILE* file = _wfopen(outputPath_, L"rb")) {
      char chunk[4096];
      for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) result.output.append(chunk, n);
      std::fclose(file);
    }
    return result;
  }

 private:
  static std::u16string driverPath() {
    return FilePath(*FilePath(win32::moduleFileName()).parent(), u"uidriver.exe").text();
  }

  wchar_t outputPath_[MAX_PATH] = {};
  HANDLE output_ = INVALID_HANDLE_VALUE;
  PROCESS_INFORMATION process_{};
  bool started_ = false;
};

inline DriverResult runDriver(const std::u16string& arguments) {
  UiDriver driver(arguments);
  return driver.finish();
}

// One "control ..." line of a list, or the "window ..." line (id -1).
struct ListedWindow {
  std::string className;
  int id = -1;
  int x = 0, y = 0, width = 0, height = 0;
  std::string text;
  std::string line;
};

// "key=value" of a line; values with blanks are the rectangle's numbers or a
// quoted text, which runs to the end of the line.
inline std::string field(const std::string& line, const std::string& key) {
  std::size_t at = line.find(" " + key + "=");
  if (at == std::string::npos) return "";
  at += key.size() + 2;
  if (line[at] == '"') return line.substr(at + 1, line.rfind('"') - at - 1);
  std::size_t end = line.find('=', at);
  end = end == std::string::npos ? line.size() : line.rfind(' ', end);
  return line.substr(at, end - at);
}

inline std::vector<ListedWindow> parseListing(const std::string& output) {
  std::vector<ListedWindow> found;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    ListedWindow entry;
    entry.line = line;
    entry.className = field(line, "class");
    entry.text = field(line, "text");
    if (line.rfind("control ", 0) == 0) {
      entry.id = std::stoi(field(line, "id"));
      std::istringstream(field(line, "rect")) >> entry.x >> entry.y >> entry.width >> entry.height;
    } else if (line.rfind("window ", 0) == 0) {
      std::istringstream(field(line, "client")) >> entry.width >> entry.height;
    } else {
      continue;
    }
    found.push_back(entry);
  }
  return found;
}

}  // namespace quor::testing
