// The install marker and stopping a running client under Wine, with the demo
// client (QuorvellaClient.exe, built beside the tests) as the running
// program: absent, ending on the request, hung (terminated after the 11 s
// through its per-process marker, while a look-alike of another name that
// carries the same marker is left alone), and a marker without a window.
#include "installer/windows/client_stop.h"

#include <windows.h>

#include <algorithm>
#include <chrono>

#include "formats/charsets.h"
#include "installer/client_markers.h"
#include "installer/windows/install_marker.h"
#include "runtime/log_levels.h"
#include "runtime/text.h"
#include "support/expect_raises.h"
#include "support/log_capture.h"
#include "win32/displayless_driver.h"
#include "win32/files.h"
#include "win32/portable/file_path.h"
#include "win32/processes.h"
#include "win32/shell_folders.h"
#include "win32/wide.h"

namespace quor {
namespace {

using testing::LogCapture;
using testing::LoggedLine;
using testing::utf8;
using win32::wide;

// Resolved against the folder of the running test executable, so the current directory has no
// influence.
FilePath besideTests(std::u16string_view name) {
  return FilePath(*FilePath(win32::moduleFileName()).parent(), name);
}

// The product's programs as the installer names them: in its folder (here
// the tests' own), the client spelled in another letter case.
const std::vector<std::u16string> kPrograms{besideTests(u"quorvellaclient.EXE").text(),
                                            besideTests(u"QuorHelper.exe").text()};

// Opens the mutex and does not create it, since creating would bring the marker into being. The
// handle is closed at once because an open handle keeps a named mutex alive after its client is
// gone.
bool mutexExists(const std::u16string& name) {
  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, wide(name));
  if (mutex != nullptr) CloseHandle(mutex);
  return mutex != nullptr;
}

// A running demo client (or a copy of it under another name) for one group;
// terminated at the end if it still runs.
class DemoClient {
 public:
  // Polls up to 100 times, 50 ms apart, so about 5 s. A client that does not show up is recorded
  // as a failure without leaving the test, and the destructor still cleans up.
  DemoClient(const std::u16string& group, const std::u16string& switches,
             const FilePath& executable = besideTests(u"QuorvellaClient.exe")) {
    EXPECT_TRUE(win32::exists(executable)) << "build the QuorvellaClient target";
    win32::createProcess(executable.text(),
                         quoteArgument(executable.text()) + u" -group:" + group + u" " + switches,
                         std::nullopt, std::nullopt, false, &handles_);
    id_ = GetProcessId(process());
    const ClientMarkers markers(group);
    // A client started with -nowindow is ready as soon as its mutex exists; waiting for a window
    // would use up all the polls.
    const bool window = switches.find(u"-nowindow") == std::u16string::npos;
    for (int i = 0; i < 100; ++i) {
      if (mutexExists(markers.processMarker(id_)) &&
          (!window || FindWindowW(wide(markers.windowClass), nullptr) != nullptr)) {
        return;
      }
      Sleep(50);
    }
    ADD_FAILURE() << "the demo client did not start";
  }
  // The wait after the kill matters: Windows refuses to delete a running executable, and two tests
  // delete their copy right after this object's scope ends.
  ~DemoClient() {
    if (WaitForSingleObject(process(), 0) == WAIT_TIMEOUT) TerminateProcess(process(), 9);
    WaitForSingleObject(process(), 5000);
    win32::closeHandle(handles_.process);
    win32::closeHandle(handles_.thread);
  }
  // A copy would close the same two handles a second time.
  DemoClient(const DemoClient&) = delete;
  DemoClient& operator=(const DemoClient&) = delete;

  HANDLE process() const { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handles_.process)); }
  std::uint32_t id() const { return id_; }
  // Waits up to 5 s, so it tolerates a process that is still going down. Tests that need the state
  // at this very moment wait 0 ms on process() instead.
  bool ended() const { return WaitForSingleObject(process(), 5000) == WAIT_OBJECT_0; }
  // Meaningful once the process has ended; before that the system reports STILL_ACTIVE, 259.
  DWORD exitCode() const {
    DWORD code = 0;
    GetExitCodeProcess(process(), &code);
    return code;
  }

 private:
  win32::CreatedProcess handles_;
  std::uint32_t id_ = 0;
};

std::vector<std::u16string> messages(const LogCapture& capture) {
  std::vector<std::u16string> out;
  for (const LoggedLine& line : capture.lines()) out.push_back(line.message);
  return out;
}

// Counts whole lines that are equal, not lines that contain the text.
std::size_t count(const std::vector<std::u16string>& lines, std::u16string_view line) {
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class ClientStopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::useDisplaylessDriver(); }
  // With process id 1234 the group is CS1234, which keeps two test processes apart. Tests of one
  // process share it, so a client must be gone before the next test starts.
  std::u16string group_ = u"CS" + decimal(GetCurrentProcessId());
};

TEST_F(ClientStopTest, NoClientRunningContinuesAtOnce) {
  LogCapture capture;
  stopRunningClient(group_, kPrograms);
  EXPECT_EQ(capture.lines(), (std::vector<LoggedLine>{
                                 {kLevelInfo, u"mp", u"", u"No old program running; we continue"}}));
}

TEST_F(ClientStopTest, ClientEndsOnTheRequest) {
  DemoClient client(group_, u"-inv:installer");
  const auto start = std::chrono::steady_clock::now();
  LogCapture capture;
  stopRunningClient(group_, kPrograms);
  // Well under the 11 s after which clients are killed, so the client must have gone by itself.
  EXPECT_LT(secondsSince(start), 5.0);
  EXPECT_TRUE(client.ended());
  EXPECT_EQ(client.exitCode(), 0u);
  const std::vector<std::u16string> lines = messages(capture);
  const HWND window = FindWindowW(wide(ClientMarkers(group_).windowClass), nullptr);
  EXPECT_EQ(window, nullptr);
  // The number of passes depends on how quickly the client lets go, hence a lower bound.
  EXPECT_GE(count(lines, u"Searches for a main window"), 1u);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::u16string& line) {
    return line.starts_with(u"Sends a wm_command message to ") &&
           line.ends_with(u" indicating it should terminate");
  }));
  EXPECT_EQ(lines.back(), u"No old program running; we continue");
  EXPECT_EQ(count(lines, u"Will try to kill everybody else the hard way."), 0u);
}

TEST_F(ClientStopTest, MarkerWithoutWindowSearchesFourSecondsAPass) {
  // The expected lines allow a single pass: about 4 s of lookups plus the 300 ms sleep, roughly
  // 4.3 s, by which time the client has dropped its marker.
  DemoClient client(group_, u"-nowindow -exitafter:1000");
  const auto start = std::chrono::steady_clock::now();
  LogCapture capture;
  stopRunningClient(group_, kPrograms);
  const double seconds = secondsSince(start);
  EXPECT_GT(seconds, 3.5);  // 20 lookups 200 ms apart
  EXPECT_LT(seconds, 8.0);
  EXPECT_EQ(messages(capture),
            (std::vector<std::u16string>{u"Searches for a main window",
                                         u"Sleeps for 300ms before we will try again",
                                         u"No old program running; we continue"}));
}

// A client lets its markers go before its process has ended: the stop waits
// for the process, so the removal that follows can delete the executable
// instead of moving it aside as still in use.
TEST_F(ClientStopTest, WaitsForTheAskedProcessAfterItsMarkerIsGone) {
  const FilePath copy(win32::tempFolder() + u"QuorvellaClient" + group_ + u".exe");
  ASSERT_TRUE(CopyFileW(wide(besideTests(u"QuorvellaClient.exe").text()), wide(copy.text()),
                        FALSE));
  {
    DemoClient client(group_, u"-linger:1500", copy);
    LogCapture capture;
    stopRunningClient(group_, kPrograms);
    // A zero wait is deliberate: ended() would grant another 5 s and hide a stop that returned too
    // early.
    EXPECT_EQ(WaitForSingleObject(client.process(), 0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_TRUE(DeleteFileW(wide(copy.text()))) << GetLastError();
    const std::vector<std::u16string> lines = messages(capture);
    EXPECT_EQ(lines.back(), u"No old program running; we continue");
    EXPECT_EQ(count(lines, u"Will try to kill everybody else the hard way."), 0u);
  }
  // Cleans up if the deletion inside the block failed; otherwise the file is already gone and the
  // call has no effect.
  DeleteFileW(wide(copy.text()));
}

// The one slow case: the whole 11 s, then the hard kill. The look-alike
// has the client's name and marker but runs from another folder.
TEST_F(ClientStopTest, HungClientIsTerminatedAndALookAlikeIsLeftAlone) {
  const FilePath elsewhere(win32::tempFolder() + u"elsewhere" + group_);
  const FilePath lookAlike(elsewhere, u"QuorvellaClient.exe");
  ASSERT_TRUE(CreateDirectoryW(wide(elsewhere.text()), nullptr));
  ASSERT_TRUE(CopyFileW(wide(besideTests(u"QuorvellaClient.exe").text()),
                        wide(lookAlike.text()), FALSE));
  {
    DemoClient client(group_, u"-hang");
    DemoClient other(group_, u"-nowindow", lookAlike);
    const auto start = std::chrono::steady_clock::now();
    LogCapture capture;
    stopRunningClient(group_, kPrograms);
    const double seconds = secondsSince(start);
    EXPECT_GT(seconds, 10.5);
    EXPECT_LT(seconds, 30.0);

    EXPECT_TRUE(client.ended());
    EXPECT_EQ(client.exitCode(), 0u);  // terminated with 0, not the test's 9
    EXPECT_EQ(WaitForSingleObject(other.process(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    const std::vector<std::u16string> lines = messages(capture);
    EXPECT_EQ(count(lines, u"Will try to kill everybody else the hard way."), 1u);
    EXPECT_EQ(count(lines, u"Will try to kill process " + decimal(client.id())), 1u);
    EXPECT_EQ(count(lines, u"Will try to kill process " + decimal(other.id())), 1u);
    EXPECT_EQ(count(lines, u"Process " + decimal(other.id()) + u" runs " + lookAlike.text() +
                               u", which is not one of our programs; we leave it alone"),
              1u)
        << utf8(joinStrings(lines, u'\n'));
    EXPECT_EQ(count(lines, u"Did not find anyone to kill"), 0u);
  }
  DeleteFileW(wide(lookAlike.text()));
  RemoveDirectoryW(wide(elsewhere.text()));
}

TEST_F(ClientStopTest, OneInstallMarkerPerGroup) {
  LogCapture capture;
  win32::ScopedHandle first = acquireInstallMarker(group_);
  EXPECT_TRUE(first);
  // Refused even though the holder is this same process: what counts is whether the marker exists,
  // not who owns it.
  EXPECT_FALSE(acquireInstallMarker(group_));
  EXPECT_EQ(capture.lines(),
            (std::vector<LoggedLine>{{kLevelInfo, u"mp", u"",
                                      u"The semaphore QuorvellaClientUninstall" + group_ +
                                          u" already exists, so we seem to be uninstalling already"}}));
  win32::ScopedHandle other = acquireInstallMarker(group_ + u"B");
  EXPECT_TRUE(other);
  // Releasing the handle frees the name, so the group can be taken again.
  first.reset();
  EXPECT_TRUE(acquireInstallMarker(group_));
}

// A program beside us holding the marker's name with an event: the marker
// counts as held, as when another installer runs.
TEST_F(ClientStopTest, InstallMarkerNameHeldByAnEventCountsAsHeld) {
  const std::u16string name = ClientMarkers(group_).installMarker;
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, wide(name));
  ASSERT_NE(event, nullptr);
  LogCapture capture;
  EXPECT_FALSE(acquireInstallMarker(group_));
  EXPECT_EQ(capture.lines(),
            (std::vector<LoggedLine>{
                {kLevelWarning, u"mp", u"",
                 u"The name " + name +
                     u" is held by an object that is not a mutex; another program holds the "
                     u"install marker, so we act as if another installation is running"}}));
  CloseHandle(event);
  EXPECT_TRUE(acquireInstallMarker(group_));
}

}  // namespace
}  // namespace quor
