#include "win32/file_streams.h"

#include <windows.h>

#include "support/expect_raises.h"
#include "win32/console_stream.h"
#include "win32/files.h"
#include "win32/displayless_driver.h"
#include "win32/handle_count.h"
#include "win32/helper_process.h"
#include "win32/os_error.h"
#include "win32/shell_folders.h"
#include "win32/text_file_writer.h"
#include "win32/whole_file.h"
#include "win32/wide.h"

namespace quor::win32 {
namespace {

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string contents(const std::u16string& path) {
  HANDLE file = CreateFileW(wide(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::string out(1 << 16, '\0');
  DWORD count = 0;
  ReadFile(file, out.data(), static_cast<DWORD>(out.size()), &count, nullptr);
  CloseHandle(file);
  out.resize(count);
  return out;
}

class FileStreamsTest : public quor::testing::HandleCountTest {
 protected:
  void SetUp() override {
    HandleCountTest::SetUp();
    path_ = tempFolder() + u"quor-streams-" +
            std::u16string(1, static_cast<char16_t>(u'a' + counter_++ % 26)) + u".bin";
  }
  void TearDown() override {
    DeleteFileW(wide(path_));
    HandleCountTest::TearDown();
  }
  std::u16string path_;
  static inline int counter_ = 0;
};

TEST_F(FileStreamsTest, WritesAndReadsBack) {
  FileWriteStream out(path_);
  out.write(bytesOf("0123456789"), 2, 3);
  out.write(Bytes{}, 0, 0);
  out.write(Bytes{1}, 5, 0);  // length 0 does nothing, wherever it points
  out.write(u"h\u00e9");
  out.flush();
  out.close();
  out.close();
  EXPECT_EQ(contents(path_), "234h\xc3\xa9");

  FileReadStream in(path_);
  EXPECT_EQ(in.available(), 6);
  EXPECT_EQ(in.readByte(), '2');
  Bytes array(10, 0);
  EXPECT_EQ(in.read(array, 4, 0), 0);
  EXPECT_EQ(in.read(array, 4, 6), 5);
  EXPECT_EQ(array, (Bytes{0, 0, 0, 0, '3', '4', 'h', 0xc3, 0xa9, 0}));
  EXPECT_EQ(in.available(), 0);
  EXPECT_EQ(in.read(array, 0, 10), -1);
  EXPECT_EQ(in.readByte(), -1);
  EXPECT_RAISES(in.read(array, 3, 9), IndexError, u"3..12 with length 10");
  EXPECT_RAISES(in.read(array, -1, 2), IndexError, u"-1..1 with length 10");
  in.close();
  EXPECT_RAISES(in.read(array, 0, 1), IoError, path_ + u": is closed");
  in.close();
}

TEST_F(FileStreamsTest, OpeningAndWritingFailures) {
  try {
    FileReadStream missing(path_);
    ADD_FAILURE() << "opened a missing file";
  } catch (const FileOpenError& failure) {
    EXPECT_EQ(failure.code(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(failure.name(), std::optional<std::u16string>(path_));
  }
  HANDLE holder = CreateFileW(wide(path_), GENERIC_READ, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  EXPECT_RAISES(FileWriteStream locked(path_), FileOpenError,
                u"[32] " + systemMessage(ERROR_SHARING_VIOLATION));
  CloseHandle(holder);

  FileWriteStream out(path_);
  EXPECT_RAISES(out.write(bytesOf("abc"), 2, 2), TextIndexError, u"");
  EXPECT_RAISES(out.write(bytesOf("abc"), -1, 1), TextIndexError, u"");
  out.close();
  EXPECT_RAISES(out.write(bytesOf("abc")), IoError, path_ + u": is closed");

  // A handle without write access: WriteFile fails, named by the stream.
  HANDLE readOnly = CreateFileW(wide(path_), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
  FileWriteStream overHandle(reinterpret_cast<std::intptr_t>(readOnly), u"(test)");
  try {
    overHandle.write(bytesOf("x"));
    ADD_FAILURE() << "wrote through a read-only handle";
  } catch (const OsError& failure) {
    EXPECT_EQ(failure.code(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(failure.name(), std::optional<std::u16string>(u"(test)"));
  }
  overHandle.close();
}

TEST_F(FileStreamsTest, AppendModeWritesAtTheEnd) {
  writeFileBytes(path_, bytesOf("first-"), 0, 6);
  {
    TextFileWriter writer(path_, true);
    writer.write(u"second");
    writer.close();
  }
  EXPECT_EQ(contents(path_), "first-second");
  {
    TextFileWriter writer(path_, false);
    writer.write(u"new");
    writer.close();
  }
  EXPECT_EQ(contents(path_), "new");
}

TEST_F(FileStreamsTest, TextFileWriterBuffersUpToItsSize) {
  TextFileWriter writer(path_, false);
  writer.write(u"abc");
  EXPECT_EQ(contents(path_), "");
  writer.write(std::u16string(8000, u'x'));
  EXPECT_EQ(contents(path_), "");
  writer.write(std::u16string(101, u'y'));
  EXPECT_EQ(contents(path_).size(), 8003u);  // did not fit: the buffer went first
  writer.write(std::u16string(8100, u'z'));   // too big: empties, then straight through
  EXPECT_EQ(contents(path_).size(), 8003u + 101u + 8100u);
  writer.write(u"tail");
  writer.flush();
  std::string all = contents(path_);
  EXPECT_EQ(all.size(), 8003u + 101u + 8100u + 4u);
  EXPECT_EQ(all.substr(all.size() - 4), "tail");
  writer.close();
  writer.close();
  EXPECT_RAISES(writer.write(u"x"), IoError, u"Writer closed");
  EXPECT_RAISES(writer.flush(), IoError, u"Writer closed");
}

TEST_F(FileStreamsTest, PipeWithoutWriterEndsTheStream) {
  const std::u16string pipe = u"\\\\.\\pipe\\quor-streams-test";
  HANDLE server = CreateNamedPipeW(wide(pipe), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 4096, 4096,
                                   0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  FileReadStream in(pipe);
  DWORD written = 0;
  WriteFile(server, "ab", 2, &written, nullptr);
  EXPECT_EQ(in.available(), 2);
  CloseHandle(server);
  Bytes array(8, 0);
  EXPECT_EQ(in.read(array, 0, 8), 2);
  EXPECT_EQ(in.read(array, 0, 8), -1);
  in.close();
}

TEST_F(FileStreamsTest, AvailableIsCappedForHugeFiles) {
  HANDLE file = CreateFileW(wide(path_), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  // Extending without writing leaves the file sparse on the host's disk.
  LARGE_INTEGER size;
  size.QuadPart = 3LL << 30;
  ASSERT_TRUE(SetFilePointerEx(file, size, nullptr, FILE_BEGIN));
  ASSERT_TRUE(SetEndOfFile(file));
  CloseHandle(file);
  FileReadStream in(path_);
  EXPECT_EQ(in.available(), 0x40000000);
  in.close();
  EXPECT_EQ(length(FilePath(path_)), 3LL << 30);
}

TEST_F(FileStreamsTest, WholeFileIntoABuffer) {
  std::string text(1000, 'q');
  writeFileBytes(path_, bytesOf(text), 0, 1000);
  QuorBuffer buffer = readWholeFile(path_);
  EXPECT_EQ(buffer.size(), 1000);
  Bytes all = buffer.takeAll();
  EXPECT_EQ(std::string(all.begin(), all.end()), text);
  EXPECT_EQ(readWholeFile(path_, 10).size(), 10);
  DeleteFileW(wide(path_));
  bool raised = false;
  try {
    readWholeFile(path_);
  } catch (const FileOpenError&) {
    raised = true;
  }
  EXPECT_TRUE(raised);
}

TEST(ConsoleStreams, StandardStreamsAreNamed) {
  EXPECT_EQ(testing::utf8(standardOutput().name()), "(stdout)");
  EXPECT_EQ(testing::utf8(standardError().name()), "(stderr)");
}

// A process without a console, as the installer (a GUI program) is: the
// helper started detached writes to its "(stdout)" stream twice and reports
// whether one console was made and kept.
TEST(ConsoleStreams, ProcessWithoutConsoleGetsOneOnFirstWrite) {
  quor::testing::useDisplaylessDriver();
  std::u16string command = u"\"" + quor::testing::helperPath() + u"\" console";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION created{};
  ASSERT_TRUE(CreateProcessW(nullptr, wide(command.data()), nullptr, nullptr, FALSE,
                             DETACHED_PROCESS, nullptr, nullptr, &startup, &created));
  WaitForSingleObject(created.hProcess, 20000);
  DWORD code = 99;
  GetExitCodeProcess(created.hProcess, &code);
  CloseHandle(created.hProcess);
  CloseHandle(created.hThread);
  EXPECT_EQ(code, 0u);
}

}  // namespace
}  // namespace quor::win32
