// ConsoleStream: an OutputStream whose text reaches the console as UTF-16.
// A process without a console (a GUI program) gets one console window on
// its first write, shared by every console stream of the process. Also the
// two standard output streams, "(stdout)" and "(stderr)".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "formats/bytes.h"
#include "win32/file_streams.h"

namespace quor::win32 {

class ConsoleStream final : public OutputStream {
 public:
  // handle is 0 when the stream has no console handle of its own yet; a
  // handle given becomes the process-wide console handle.
  ConsoleStream(std::int64_t handle, std::u16string name);

  using OutputStream::write;
  void write(const Bytes& array, std::int64_t offset, std::int64_t length) override;
  // WriteConsoleW; OsError when it fails.
  void write(std::u16string_view text) override;
  void flush() override {}
  // The console belongs to the process: closing only forgets it.
  void close() override { handle_ = 0; }

 private:
  // The process-wide console handle, made with AllocConsole and "CONOUT$"
  // when there is none; OsError when that fails.
  std::int64_t consoleHandle();

  std::int64_t handle_;
};

// The process-wide console handle, 0 when none has been made or found.
std::int64_t processConsoleHandle();

// The standard output streams, made on first use from GetStdHandle: a
// ConsoleStream when there is no handle, the handle is a console, or it is
// neither disk, character device nor pipe; otherwise a FileWriteStream, so
// that redirected output receives UTF-8.
OutputStream& standardOutput();
OutputStream& standardError();

}  // namespace quor::win32
