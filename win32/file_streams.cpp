#include "win32/file_streams.h"

#include <windows.h>

#include "formats/charsets.h"
#include "runtime/failures.h"
#include "runtime/sleep.h"
#include "runtime/text.h"
#include "win32/handle_value.h"
#include "win32/os_error.h"
#include "win32/portable/short_lock_wait.h"
#include "win32/wide.h"

namespace quor::win32 {

namespace {

constexpr std::int64_t kAvailableCap = 0x40000000;

std::int64_t openFile(const std::u16string& path, DWORD access, DWORD disposition) {
  HANDLE file = CreateFileW(wide(path), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            disposition, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) raiseFileOpenError(path);
  return handleValue(file);
}

// A file being written may be held for a moment (a scanner looking at it):
// the open is repeated while the lock lasts.
std::int64_t openFileWaitingOutShortLocks(const std::u16string& path, DWORD access,
                                          DWORD disposition) {
  HANDLE file = INVALID_HANDLE_VALUE;
  const std::int64_t code = waitOutShortLocks(
      [&]() -> std::int64_t {
        file = CreateFileW(wide(path), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           disposition, 0, nullptr);
        return file != INVALID_HANDLE_VALUE ? 0 : GetLastError();
      },
      &sleepMillis);
  if (code != 0) throw FileOpenError(code, systemMessage(code), path);
  return handleValue(file);
}

IoError closedError(const std::u16string& name) { return IoError(name + u": is closed"); }

// Closes once; a failing CloseHandle with an error to report raises.
void closeOnce(ScopedHandle& handle, const std::u16string& name, bool quietWithoutError) {
  if (!handle) return;
  HANDLE raw = asHandle(handle.release());
  SetLastError(0);
  if (!CloseHandle(raw) && !(quietWithoutError && GetLastError() == 0)) raiseLastError(name);
}

}  // namespace

FileReadStream::FileReadStream(const std::u16string& path)
    : name_(path), handle_(openFile(path, FILE_READ_DATA, OPEN_EXISTING)) {}

void FileReadStream::requireOpen() const {
  if (!handle_) throw closedError(name_);
}

std::int32_t FileReadStream::read(Bytes& array, std::int32_t offset, std::int32_t length) {
  std::int64_t end = static_cast<std::int64_t>(offset) + length;
  if (offset < 0 || length < 0 || end > static_cast<std::int64_t>(array.size())) {
    throw IndexError(decimal(offset) + u".." + decimal(end) + u" with length " +
                     decimal(static_cast<std::int64_t>(array.size())));
  }
  if (length < 1) return 0;
  return read(array.data() + offset, length);
}

std::int32_t FileReadStream::read(std::uint8_t* destination, std::int32_t length) {
  requireOpen();
  if (length < 1) return 0;
  DWORD count = 0;
  if (!ReadFile(asHandle(handle_.get()), destination, static_cast<DWORD>(length), &count,
                nullptr)) {
    DWORD error = GetLastError();
    if (error == ERROR_BROKEN_PIPE) return -1;
    raiseOsError(error, name_);
  }
  return count == 0 ? -1 : static_cast<std::int32_t>(count);
}

int FileReadStream::readByte() {
  std::uint8_t byte = 0;
  return read(&byte, 1) == 1 ? byte : -1;
}

std::int64_t FileReadStream::available() {
  requireOpen();
  HANDLE handle = asHandle(handle_.get());
  if (GetFileType(handle) == FILE_TYPE_PIPE) {
    DWORD total = 0;
    if (!PeekNamedPipe(handle, nullptr, 0, nullptr, &total, nullptr)) raiseLastError(name_);
    return total < kAvailableCap ? total : kAvailableCap;
  }
  LARGE_INTEGER size{};
  LARGE_INTEGER position{};
  if (!GetFileSizeEx(handle, &size)) raiseLastError(name_);
  if (!SetFilePointerEx(handle, LARGE_INTEGER{}, &position, FILE_CURRENT)) raiseLastError(name_);
  std::int64_t left = size.QuadPart - position.QuadPart;
  if (left < 0) return 0;
  return left < kAvailableCap ? left : kAvailableCap;
}

void FileReadStream::close() { closeOnce(handle_, name_, false); }

void OutputStream::checkRange(const Bytes& array, std::int64_t offset, std::int64_t length) {
  if (offset < 0 || length < 0 || offset + length > static_cast<std::int64_t>(array.size())) {
    throw TextIndexError(u"");
  }
}

void OutputStream::writeAll(std::int64_t handle, const std::uint8_t* bytes,
                            std::int64_t length) const {
  DWORD written = 0;
  if (!WriteFile(asHandle(handle), bytes, static_cast<DWORD>(length), &written, nullptr)) {
    raiseLastError(name_);
  }
  if (written != length) {
    throw IoError(name_ + u": wrote " + decimal(written) + u" of " + decimal(length) + u" bytes");
  }
}

namespace {

std::int64_t openForWriting(const std::u16string& path, WriteMode mode, ShortLocks locks) {
  DWORD access = FILE_WRITE_DATA;
  DWORD disposition = CREATE_ALWAYS;
  switch (mode) {
    case WriteMode::Append:
      access = FILE_APPEND_DATA;
      disposition = OPEN_ALWAYS;
      break;
    case WriteMode::TruncateWithTimes:
      access |= FILE_WRITE_ATTRIBUTES;
      break;
    case WriteMode::Truncate:
      break;
  }
  if (locks == ShortLocks::FailAtOnce) return openFile(path, access, disposition);
  return openFileWaitingOutShortLocks(path, access, disposition);
}

}  // namespace

FileWriteStream::FileWriteStream(const std::u16string& path, WriteMode mode, ShortLocks locks)
    : OutputStream(path), handle_(openForWriting(path, mode, locks)) {}

FileWriteStream::FileWriteStream(std::int64_t handle, std::u16string name)
    : OutputStream(std::move(name)), handle_(handle) {}

void FileWriteStream::requireOpen() const {
  if (!handle_) throw closedError(name());
}

void FileWriteStream::write(const Bytes& array, std::int64_t offset, std::int64_t length) {
  if (length == 0) return;
  checkRange(array, offset, length);
  requireOpen();
  writeAll(handle_.get(), array.data() + offset, length);
}

void FileWriteStream::write(std::u16string_view text) { write(encodeUtf8(text)); }

bool FileWriteStream::setLastWriteTime(std::uint64_t fileTimeTicks) {
  requireOpen();
  const FILETIME written{static_cast<DWORD>(fileTimeTicks),
                         static_cast<DWORD>(fileTimeTicks >> 32)};
  return SetFileTime(asHandle(handle_.get()), nullptr, nullptr, &written) != 0;
}

void FileWriteStream::flush() {
  if (handle_) FlushFileBuffers(asHandle(handle_.get()));
}

void FileWriteStream::close() { closeOnce(handle_, name(), true); }

void writeFileBytes(const std::u16string& path, const Bytes& bytes, std::int64_t offset,
                    std::int64_t length) {
  FileWriteStream stream(path);
  stream.write(bytes, offset, length);
  stream.close();
}

}  // namespace quor::win32
