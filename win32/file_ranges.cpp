#include "win32/file_ranges.h"

#include <windows.h>

#include "runtime/failures.h"
#include "runtime/text.h"
#include "win32/handle_value.h"
#include "win32/os_error.h"
#include "win32/wide.h"

namespace quor::win32 {

FileRangeReader::FileRangeReader(const std::u16string& path) : path_(path) {
  HANDLE file = CreateFileW(wide(path), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) raiseFileOpenError(path);
  handle_.reset(handleValue(file));
}

std::uint64_t FileRangeReader::size() const {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(asHandle(handle_.get()), &size)) raiseLastError(path_);
  return static_cast<std::uint64_t>(size.QuadPart);
}

Bytes FileRangeReader::read(std::uint64_t offset, std::uint32_t length) const {
  Bytes bytes(length);
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD read = 0;
  if (length > 0 && !ReadFile(asHandle(handle_.get()), bytes.data(), length, &read, &at)) {
    raiseLastError(path_);
  }
  if (read != length) {
    throw IoError(path_ + u": read " + decimal(read) + u" of " + decimal(length) + u" bytes at " +
                  decimal(static_cast<std::int64_t>(offset)));
  }
  return bytes;
}

}  // namespace quor::win32
