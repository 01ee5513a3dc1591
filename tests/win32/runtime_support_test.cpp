// The runtime's Windows side under Wine: failure texts with program-relative
// locations, and, in a child process, the emergency dump of real faults and
// escaped failures, one dump per process, and the console layout on
// redirected standard streams.
#include "win32/runtime_support.h"

#include <windows.h>

#include <string>
#include <thread>
#include <utility>

#include "formats/charsets.h"
#include "runtime/failures.h"
#include "runtime/monotonic_clock.h"
#include "runtime/text.h"
#include "support/expect_raises.h"
#include "win32/displayless_driver.h"
#include "win32/files.h"
#include "win32/os_error.h"
#include "win32/processes.h"
#include "win32/shell_folders.h"
#include "win32/wide.h"
#include "win32/test_files.h"

namespace quor::win32 {
namespace {

using quor::testing::readFileBytes;
using quor::testing::utf8;

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// An address as the dump writes it: upper case, as wide as a pointer.
std::string fixedWord(std::uint64_t value) {
  std::string out(sizeof(void*) * 2, '0');
  for (std::size_t i = out.size(); i-- > 0; value >>= 4) out[i] = "0123456789ABCDEF"[value & 15];
  return out;
}

TEST(RuntimeSupport, FailureTextsNameProgramLocations) {
  initRuntimeSupport();
  RuntimeFailure failure(u"with trace");
  ASSERT_TRUE(failure.stackTrace().has_value());
  ASSERT_FALSE(failure.stackTrace()->empty());
  std::string text = utf8(exceptionText(failure));
  EXPECT_TRUE(text.starts_with("quorvella.J2C104: with trace\r\n\tat @+0x")) << text;
  EXPECT_TRUE(text.ends_with(
      "(Deobfuscation file: win32_i386_ansi:setupwincore-1103300.j2cmap)\r\n"));

  auto ntdll = reinterpret_cast<std::uintptr_t>(GetModuleHandleW(L"ntdll.dll"));
  auto own = reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr));
  EXPECT_EQ(utf8(codeLocation(ntdll + 0x10)), "ntdll.dll+0x10");
  EXPECT_EQ(utf8(codeLocation(own + 0x1abc)), "@+0x1abc");
  EXPECT_EQ(utf8(codeLocation(0x10)), "0x10");

  // The clock now counts on the platform's millisecond counter.
  std::int64_t first = monotonicMillis();
  Sleep(20);
  EXPECT_GE(monotonicMillis() - first, 15);
  EXPECT_TRUE(utf8(memoryFigures()).starts_with("Platform: "));
  setStackCapture(nullptr);
}

TEST(RuntimeSupport, SystemErrorTextForms) {
  const std::u16string denied = systemMessage(ERROR_ACCESS_DENIED);
  ASSERT_FALSE(denied.empty());
  EXPECT_EQ(systemErrorText(std::nullopt, 5), u"[5] " + denied);
  EXPECT_EQ(systemErrorText(u"C:\\x", 5), u"C:\\x: [5] " + denied);
  // A code the system has no text for.
  EXPECT_EQ(utf8(systemErrorText(std::nullopt, 0x2000ABCD)), "Error 536914893");
  EXPECT_EQ(utf8(systemErrorText(u"op", 0x2000ABCD)), "op: error 536914893");
  EXPECT_EQ(utf8(systemErrorText(u"op", kNoSystemCode)), "op: ");
}

struct ChildRun {
  DWORD exitCode = 0;
  std::string output;  // standard output (a disk file)
  std::string error;   // standard error (a pipe or a disk file)
  std::string dump;    // tmp-j2c.err in its working folder
  std::string secondThread;
};

// Runs runtime_child.exe in a fresh working folder, standard output to a
// file, standard error to a pipe or to a file.
class ChildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = tempFolder() + u"quor-child-" + decimal(GetCurrentProcessId()) + u"-" +
              decodeUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_TRUE(makeDirectory(FilePath(folder_)));
  }
  void TearDown() override {
    for (const std::u16string& name : list(FilePath(folder_))) DeleteFileW(wide(folder_ + u"\\" + name));
    RemoveDirectoryW(wide(folder_));
  }

  // With lostHandles the child's standard output and error are values that
  // name no handle in it.
  ChildRun run(const std::u16string& mode, bool errorToPipe, bool lostHandles = false) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE output = CreateFileW(wide(folder_ + u"\\stdout.txt"), GENERIC_WRITE, FILE_SHARE_READ,
                                &inherit, CREATE_ALWAYS, 0, nullptr);
    HANDLE readEnd = nullptr, error = nullptr;
    if (errorToPipe) {
      CreatePipe(&readEnd, &error, &inherit, 0);
      SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    } else {
      error = CreateFileW(wide(folder_ + u"\\stderr.txt"), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                          CREATE_ALWAYS, 0, nullptr);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = output;
    startup.hStdError = error;
    if (lostHandles) startup.hStdOutput = startup.hStdError = reinterpret_cast<HANDLE>(0x7FF0);
    std::u16string program =
        FilePath(*FilePath(moduleFileName()).parent(), u"runtime_child.exe").text();
    std::u16string commandLine = u"runtime_child " + mode;
    PROCESS_INFORMATION created{};
    ChildRun result;
    BOOL started = CreateProcessW(wide(program), wide(commandLine.data()), nullptr, nullptr, TRUE,
                                  0, nullptr, wide(folder_), &startup, &created);
    CloseHandle(output);
    CloseHandle(error);
    EXPECT_TRUE(started) << "runtime_child.exe beside the test";
    std::thread reader;
    if (readEnd != nullptr) {
      reader = std::thread([&] {
        char chunk[4096];
        DWORD got = 0;
        while (ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr) && got > 0) {
          result.error.append(chunk, got);
        }
      });
    }
    if (started) {
      EXPECT_EQ(WaitForSingleObject(created.hProcess, 30000), WAIT_OBJECT_0);
      GetExitCodeProcess(created.hProcess, &result.exitCode);
      CloseHandle(created.hProcess);
      CloseHandle(created.hThread);
    }
    if (reader.joinable()) reader.join();
    if (readEnd != nullptr) CloseHandle(readEnd);
    result.output = readFileBytes(folder_ + u"\\stdout.txt");
    if (!errorToPipe) result.error = readFileBytes(folder_ + u"\\stderr.txt");
    result.dump = readFileBytes(folder_ + u"\\tmp-j2c.err");
    result.secondThread = readFileBytes(folder_ + u"\\second-thread.txt");
    return result;
  }

  std::u16string folder_;
};

constexpr char kDumpStart[] =
    "QuorJ2C emergency dump from setupwincore (noHttpLog) 1103300\r\n"
    "======================\r\n"
    "In thread: ";
constexpr char kDeobfuscation[] =
    "(Deobfuscation file: win32_i386_ansi:setupwincore-1103300.j2cmap)\r\n";

void expectRegistersAndModules(const std::string& dump) {
  const char* names = sizeof(void*) == 8 ? "RAX = " : "EAX = ";
  EXPECT_NE(dump.find(names), std::string::npos) << dump;
  EXPECT_NE(dump.find(sizeof(void*) == 8 ? "  RBP = " : "  EBP = "), std::string::npos);
  EXPECT_NE(dump.find("\r\n  at @+0x"), std::string::npos);
  EXPECT_NE(dump.find(kDeobfuscation), std::string::npos);
  EXPECT_NE(dump.find("List of loaded modules:\r\n  "), std::string::npos);
  EXPECT_NE(dump.find(": ntdll.dll"), std::string::npos);
  EXPECT_TRUE(dump.ends_with(": runtime_child.exe = @\r\n")) << dump;  // the list reversed
}

// What a child that read address 0 left: exit code 127 and one dump of the
// access violation with its registers and modules.
void expectNullReadDump(const ChildRun& child) {
  EXPECT_EQ(child.exitCode, 127u);
  EXPECT_TRUE(child.dump.starts_with(kDumpStart)) << child.dump;
  EXPECT_NE(child.dump.find("\r\nException code: C0000005\r\n"
                            "Exception parameter: " + fixedWord(0) + "\r\n"
                            "Exception parameter: " + fixedWord(8) + "\r\n"),
            std::string::npos)
      << child.dump;
  expectRegistersAndModules(child.dump);
}

TEST_F(ChildTest, AccessViolationDumpsToFileAndPipe) {
  ChildRun child = run(u"read-null", true);
  expectNullReadDump(child);
  EXPECT_EQ(child.error, child.dump);  // a pipe takes the dump too
}

TEST_F(ChildTest, WriteAboveTheNullAreaDumpsOnlyToTheFile) {
  ChildRun child = run(u"write-20000", false);
  EXPECT_EQ(child.exitCode, 127u);
  std::uint64_t target = std::stoull(child.output, nullptr, 16);
  EXPECT_GE(target, 0x10000u);
  EXPECT_NE(child.dump.find("Exception parameter: " + fixedWord(1) + "\r\n"
                            "Exception parameter: " + fixedWord(target) + "\r\n"),
            std::string::npos)
      << child.dump;
  expectRegistersAndModules(child.dump);
  EXPECT_EQ(child.error, "");  // standard error is a disk file: not written
}

TEST_F(ChildTest, EscapedFailureDumpsItsLines) {
  for (const char16_t* mode : {u"escape", u"escape-thread"}) {
    ChildRun child = run(mode, true);
    EXPECT_EQ(child.exitCode, 127u) << utf8(mode);
    EXPECT_TRUE(child.dump.starts_with(kDumpStart)) << child.dump;
    EXPECT_NE(child.dump.find("\r\nException code: EC5EBD11\r\nquorvella.J2C104\r\n"
                              "escaped Gr\xC3\xBC\xC3\x9F" "e\r\n  at @+0x"),
              std::string::npos)
        << child.dump;
    EXPECT_NE(child.dump.find(std::string(kDeobfuscation) + "List of loaded modules:"),
              std::string::npos);
    EXPECT_EQ(child.dump.find("Exception parameter"), std::string::npos);
    EXPECT_EQ(child.dump.find("AX = "), std::string::npos);  // no registers for a failure
    EXPECT_TRUE(child.dump.ends_with(": runtime_child.exe = @\r\n"));
    EXPECT_EQ(child.error, child.dump);
  }
}

TEST_F(ChildTest, SecondFaultOnAnotherThreadLeavesOneDump) {
  ChildRun child = run(u"two-faults", true);
  EXPECT_EQ(child.exitCode, 127u);
  EXPECT_EQ(occurrences(child.dump, "QuorJ2C emergency dump"), 1u) << child.dump;
  EXPECT_EQ(occurrences(child.error, "QuorJ2C emergency dump"), 1u);
  EXPECT_EQ(child.secondThread, "127");  // it ended at once, with 127
}

// The agreement dialog's window procedure: the dump is written without the
// fault handlers, and nothing returns to the dialog's caller.
TEST_F(ChildTest, FailureInAWindowProcedureDumpsItsLines) {
  quor::testing::useDisplaylessDriver();
  // Wine starts its desktop process for the first window; started from here,
  // it does not inherit (and keep open) the child's standard error pipe.
  GetDesktopWindow();
  ChildRun child = run(u"window-throws", true);
  EXPECT_EQ(child.exitCode, 127u);
  EXPECT_TRUE(child.dump.starts_with(kDumpStart)) << child.dump;
  EXPECT_NE(child.dump.find("\r\nException code: EC5EBD11\r\nquorvella.J2C104\r\n"
                            "thrown in a window procedure\r\n  at @+0x"),
            std::string::npos)
      << child.dump;
  EXPECT_TRUE(child.dump.ends_with(": runtime_child.exe = @\r\n"));
  EXPECT_EQ(child.error, child.dump);
}

// A processor fault in a window procedure: the dump of the fault, without
// the fault handlers as well.
TEST_F(ChildTest, FaultInAWindowProcedureDumps) {
  quor::testing::useDisplaylessDriver();
  GetDesktopWindow();  // as above
  ChildRun child = run(u"window-faults", true);
  expectNullReadDump(child);
  EXPECT_EQ(child.error, child.dump);
}

// The log file's records before an early end are in the file: the dump
// writes out what waited in its buffer first, without the log's locks.
TEST_F(ChildTest, RecordsBeforeAFaultOrAnEscapeReachTheLogFile) {
  for (const char16_t* mode : {u"logged-read-null", u"logged-escape"}) {
    SCOPED_TRACE(utf8(mode));
    ChildRun child = run(mode, false);
    EXPECT_EQ(child.exitCode, 127u);
    EXPECT_TRUE(child.dump.starts_with(kDumpStart)) << child.dump;
    std::string log;
    for (const std::u16string& name : list(FilePath(folder_))) {
      if (name.starts_with(u"log_")) log += readFileBytes(folder_ + u"\\" + name);
    }
    std::size_t last = 0;
    for (int i = 1; i <= 20; ++i) {
      std::string record = "record " + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\r\n";
      std::size_t at = log.find(record);
      EXPECT_NE(at, std::string::npos) << record << log;
      EXPECT_GE(at, last);
      if (at != std::string::npos) last = at;
    }
    // An escaped failure is logged too, before its dump.
    if (std::u16string(mode) == u"logged-escape") {
      EXPECT_NE(log.find("Escaped every handler; the emergency dump follows"), std::string::npos)
          << log;
      EXPECT_NE(log.find("quorvella.J2C104: escaped Gr\xC3\xBC\xC3\x9F" "e"), std::string::npos);
    }
    for (const std::u16string& name : list(FilePath(folder_))) {
      if (name.starts_with(u"log_")) DeleteFileW(wide(folder_ + u"\\" + name));
    }
  }
}

// A thread that cannot start: the thread-start failure, no dead worker left
// in the pool, and the same thread starts once the system has room again.
TEST_F(ChildTest, ThreadThatCannotStartLeavesNoWorker) {
  if (sizeof(void*) == 8) {
    // 64-bit Wine shares the address space with its own Unix side, which
    // ends the process once the space is used up.
    GTEST_SKIP() << "the address space is used up only in a 32-bit process";
  }
  ChildRun child = run(u"no-thread", true);
  EXPECT_EQ(child.exitCode, 0u);
  EXPECT_TRUE(child.output.starts_with("quorvella.J2C90: Cannot start new thread: [")) << child.output;
  EXPECT_NE(child.output.find("\r\nworkers=0\r\nstarted 1\r\nworkers=1\r\n"), std::string::npos)
      << child.output;
}

// 1 lowest, 2-4 below normal, 5 normal, 6-9 above normal, 10 highest.
TEST_F(ChildTest, QuorThreadPrioritiesAreTheThreadsOsPriorities) {
  ChildRun child = run(u"priorities", true);
  EXPECT_EQ(child.exitCode, 0u);
  std::string expected;
  const std::pair<int, int> mapping[] = {
      {1, THREAD_PRIORITY_LOWEST},         {2, THREAD_PRIORITY_BELOW_NORMAL},
      {4, THREAD_PRIORITY_BELOW_NORMAL},   {5, THREAD_PRIORITY_NORMAL},
      {6, THREAD_PRIORITY_ABOVE_NORMAL},   {9, THREAD_PRIORITY_ABOVE_NORMAL},
      {10, THREAD_PRIORITY_HIGHEST}};
  for (auto [priority, os] : mapping) {
    expected += std::to_string(priority) + "=" + std::to_string(os) + "\r\n";  // text mode
  }
  EXPECT_EQ(child.output, expected);}

TEST_F(ChildTest, ConsoleLayoutOnRedirectedStreams) {
  ChildRun child = run(u"console", false);
  EXPECT_EQ(child.exitCode, 0u);
  EXPECT_EQ(child.output,
            "[SLogInst  defbr]  NoServerLogInstance start for 1\n"
            "[installer defbr]  progress Gr\xC3\xBC\xC3\x9F" "e\n"
            "[LogFileSnddefbr]  flagged\n");
  EXPECT_EQ(child.error,
            "[installer defbr]  Step:\n"
            "[installer defbr]  broken\n"
            "[installer defbr]  second line\n");
  EXPECT_EQ(child.dump, "<missing>");
}

// Standard handles that name nothing: the console destination's writes fail
// ("[6] ..."), which is no failure of the run.
TEST_F(ChildTest, ConsoleWriteFailuresAreAbsorbed) {
  ChildRun child = run(u"console-lost", false, true);
  EXPECT_EQ(child.exitCode, 5u);
  EXPECT_EQ(child.dump, "<missing>");
}

}  // namespace
}  // namespace quor::win32
