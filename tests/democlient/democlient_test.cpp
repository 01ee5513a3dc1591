// The demo client under Wine, started from beside this test: its markers,
// its window, its answer to the termination request, the recorded command
// line, and the switches that make it hang, go windowless or ignore.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr DWORD kSettle = 10000;  // ms for the client to come up or go

// Keeps everything up to and including the last backslash of the test's own path, so the result
// doesn't depend on the working folder: C:\t\a.exe and x.tmp give C:\t\x.tmp.
std::wstring besideTest(const std::wstring& name) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring folder(self);
  return folder.substr(0, folder.find_last_of(L'\\') + 1) + name;
}

class DemoClientTest : public ::testing::Test {
 protected:
  // Runs after a failed assertion too, so no client outlives its test. The handle is null when
  // start failed; a client that has already ended just passes through. The wait matters because
  // termination is asynchronous.
  void TearDown() override {
    if (process_.hProcess != nullptr) {
      TerminateProcess(process_.hProcess, 0);
      WaitForSingleObject(process_.hProcess, kSettle);
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
  }
  void start(const std::wstring& switches) {
    std::wstring line = L"\"" + besideTest(L"QuorvellaClient.exe") + L"\" " + switches;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // CreateProcessW may write into the command line, hence the modifiable buffer. A failed
    // assertion leaves only this method, not the calling test.
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process_));
    commandLine_ = line;
  }
  static bool markerExists(const std::wstring& name) {
    HANDLE mutex = OpenMutexW(READ_CONTROL, FALSE, name.c_str());
    // An open handle would keep the named mutex alive after the client has gone, and later checks
    // would still find it.
    if (mutex != nullptr) CloseHandle(mutex);
    return mutex != nullptr;
  }
  static HWND waitForWindow(const std::wstring& windowClass) {
    for (DWORD waited = 0; waited < kSettle; waited += 50) {
      if (HWND window = FindWindowW(windowClass.c_str(), nullptr)) return window;
      Sleep(50);
    }
    return nullptr;
  }
  // The second name ends in the process id, such as QuorvellaClientPidDEMO1234, which ties the
  // markers to the client started here rather than another of the same group.
  bool waitForMarkers(const std::wstring& group) {
    for (DWORD waited = 0; waited < kSettle; waited += 50) {
      if (markerExists(L"QuorvellaClientRunning" + group) &&
          markerExists(L"QuorvellaClientPid" + group + std::to_wstring(process_.dwProcessId))) {
        return true;
      }
      Sleep(50);
    }
    return false;
  }
  static LRESULT requestTermination(HWND window, DWORD_PTR* result) {
    COPYDATASTRUCT data{2, 0, nullptr};
    return SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                               SMTO_ABORTIFHUNG, 5000, result);
  }
  // A wait of 0 only polls the current state.
  bool ended(DWORD within = kSettle) const {
    return WaitForSingleObject(process_.hProcess, within) == WAIT_OBJECT_0;
  }

  PROCESS_INFORMATION process_{};
  std::wstring commandLine_;
};

TEST_F(DemoClientTest, HoldsItsMarkersAndEndsOnTheTerminationRequest) {
  start(L"-inv:installer -group:DEMO");
  ASSERT_TRUE(waitForMarkers(L"DEMO"));
  HWND window = waitForWindow(L"QuorvellaClientMainWindowDEMO");
  ASSERT_NE(window, nullptr);
  DWORD_PTR result = 0;
  EXPECT_NE(requestTermination(window, &result), 0);
  EXPECT_TRUE(ended());
  EXPECT_FALSE(markerExists(L"QuorvellaClientRunningDEMO"));

  HANDLE recorded = CreateFileW(besideTest(L"quodemo-commandline.tmp").c_str(), GENERIC_READ,
                                FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(recorded, INVALID_HANDLE_VALUE);
  char text[4096];
  DWORD read = 0;
  ReadFile(recorded, text, sizeof text, &read, nullptr);
  CloseHandle(recorded);
  EXPECT_EQ(std::wstring(text, text + read), commandLine_);  // ASCII here
}

TEST_F(DemoClientTest, IgnoringTheRequestKeepsItRunning) {
  start(L"-ignoreterminate -group:IGN");
  HWND window = waitForWindow(L"QuorvellaClientMainWindowIGN");
  ASSERT_NE(window, nullptr);
  DWORD_PTR result = 0;
  EXPECT_NE(requestTermination(window, &result), 0);
  EXPECT_FALSE(ended(500));
  EXPECT_TRUE(markerExists(L"QuorvellaClientRunningIGN"));
}

TEST_F(DemoClientTest, WithoutWindowOnlyTheMarkersExist) {
  start(L"-nowindow -group:NOWIN -exitafter:1500");
  ASSERT_TRUE(waitForMarkers(L"NOWIN"));
  EXPECT_EQ(FindWindowW(L"QuorvellaClientMainWindowNOWIN", nullptr), nullptr);
  EXPECT_TRUE(ended());
  EXPECT_FALSE(markerExists(L"QuorvellaClientRunningNOWIN"));
}

TEST_F(DemoClientTest, AHangingWindowLetsTheRequestTimeOut) {
  // Finding the window takes about 10 s at most and the request 5 s, so the 20 s exit can't come
  // before the last check.
  start(L"-hang -group:HANG -exitafter:20000");
  HWND window = waitForWindow(L"QuorvellaClientMainWindowHANG");
  ASSERT_NE(window, nullptr);
  DWORD_PTR result = 0;
  // A return of 0 covers every failure, so the error code must show that it was a time-out;
  // clearing it first rules out a stale value.
  SetLastError(0);
  EXPECT_EQ(requestTermination(window, &result), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_FALSE(ended(0));
}

TEST_F(DemoClientTest, InstallOnlyRecordsAndEndsAtOnce) {
  start(L"-inv:installer -launcherwait -installonly");
  EXPECT_TRUE(ended());
  // Starts at nonzero so that a failed query can't pass for a clean exit.
  DWORD code = 1;
  GetExitCodeProcess(process_.hProcess, &code);
  EXPECT_EQ(code, 0u);
}

}  // namespace
