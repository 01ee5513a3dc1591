#include "win32/console_stream.h"

#include <windows.h>

#include <memory>
#include <mutex>

#include "win32/handle_value.h"
#include "win32/os_error.h"
#include "win32/wide.h"

namespace quor::win32 {

namespace {

std::mutex consoleLock;
std::int64_t consoleHandleValue = 0;  // guarded by consoleLock

bool isValid(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

std::unique_ptr<OutputStream> makeStandardStream(DWORD which, std::u16string name) {
  HANDLE handle = GetStdHandle(which);
  if (!isValid(handle)) return std::make_unique<ConsoleStream>(0, std::move(name));
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    return std::make_unique<ConsoleStream>(handleValue(handle), std::move(name));
  }
  DWORD type = GetFileType(handle);
  if (type != FILE_TYPE_DISK && type != FILE_TYPE_CHAR && type != FILE_TYPE_PIPE) {
    return std::make_unique<ConsoleStream>(0, std::move(name));
  }
  return std::make_unique<FileWriteStream>(handleValue(handle), std::move(name));
}

}  // namespace

ConsoleStream::ConsoleStream(std::int64_t handle, std::u16string name)
    : OutputStream(std::move(name)), handle_(handle) {
  if (handle != 0) {
    std::lock_guard<std::mutex> hold(consoleLock);
    consoleHandleValue = handle;
  }
}

std::int64_t ConsoleStream::consoleHandle() {
  if (handle_ != 0) return handle_;
  std::lock_guard<std::mutex> hold(consoleLock);
  if (consoleHandleValue == 0) {
    AllocConsole();
    HANDLE console = CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (!isValid(console)) raiseLastError(name());
    consoleHandleValue = handleValue(console);
  }
  handle_ = consoleHandleValue;
  return handle_;
}

void ConsoleStream::write(const Bytes& array, std::int64_t offset, std::int64_t length) {
  if (length == 0) return;
  checkRange(array, offset, length);
  writeAll(consoleHandle(), array.data() + offset, length);
}

void ConsoleStream::write(std::u16string_view text) {
  std::int64_t console = consoleHandle();
  if (text.empty()) return;
  DWORD written = 0;
  if (!WriteConsoleW(asHandle(console), text.data(), static_cast<DWORD>(text.size()), &written,
                     nullptr)) {
    raiseLastError(name());
  }
}

std::int64_t processConsoleHandle() {
  std::lock_guard<std::mutex> hold(consoleLock);
  return consoleHandleValue;
}

OutputStream& standardOutput() {
  static OutputStream* stream = makeStandardStream(STD_OUTPUT_HANDLE, u"(stdout)").release();
  return *stream;
}

OutputStream& standardError() {
  static OutputStream* stream = makeStandardStream(STD_ERROR_HANDLE, u"(stderr)").release();
  return *stream;
}

}  // namespace quor::win32
