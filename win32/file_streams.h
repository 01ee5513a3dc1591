// Byte streams over files: FileReadStream and the OutputStream family
// (FileWriteStream here, ConsoleStream in console_stream.h). A stream owns
// its handle; a closed stream has none. Destructors close quietly, close()
// raises. Each stream keeps a name (the path text) for its messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "formats/byte_stream.h"
#include "formats/bytes.h"
#include "win32/unique_handle.h"

namespace quor::win32 {

class FileReadStream final : public ByteStream {
 public:
  // Read mode: FILE_READ_DATA, OPEN_EXISTING, read and write sharing.
  // FileOpenError with the path when the file cannot be opened.
  explicit FileReadStream(const std::u16string& path);

  // IndexError "offset..end with length n" unless the range lies inside the
  // array; length below 1 reads nothing and answers 0; -1 at the end (and
  // when a pipe's writer has gone).
  std::int32_t read(Bytes& array, std::int32_t offset, std::int32_t length);
  std::int32_t read(std::uint8_t* destination, std::int32_t length) override;
  int readByte() override;
  // Bytes readable without blocking, at most 0x40000000.
  std::int64_t available() override;
  void close();
  const std::u16string& name() const { return name_; }

 private:
  void requireOpen() const;

  std::u16string name_;
  ScopedHandle handle_;
};

class OutputStream {
 public:
  virtual ~OutputStream() = default;
  // Length 0 does nothing; a range outside the array is a TextIndexError.
  virtual void write(const Bytes& array, std::int64_t offset, std::int64_t length) = 0;
  void write(const Bytes& array) { write(array, 0, static_cast<std::int64_t>(array.size())); }
  // UTF-8 for files and pipes; the console takes the text itself.
  virtual void write(std::u16string_view text) = 0;
  virtual void flush() = 0;
  virtual void close() = 0;
  const std::u16string& name() const { return name_; }

 protected:
  explicit OutputStream(std::u16string name) : name_(std::move(name)) {}
  // TextIndexError unless 0 <= offset, 0 <= length, offset + length <= size.
  static void checkRange(const Bytes& array, std::int64_t offset, std::int64_t length);
  // One WriteFile of all the bytes: OsError named by the stream on failure,
  // IoError name + ": wrote w of n bytes" on a short write.
  void writeAll(std::int64_t handle, const std::uint8_t* bytes, std::int64_t length) const;

 private:
  std::u16string name_;
};

enum class WriteMode {
  Truncate,  // FILE_WRITE_DATA, CREATE_ALWAYS
  Append,    // FILE_APPEND_DATA (every write goes to the end), OPEN_ALWAYS
  // Truncate plus FILE_WRITE_ATTRIBUTES, so that setLastWriteTime needs no
  // second open (under Wine that costs as much as writing a small file).
  TruncateWithTimes,
};

// What an open does when the file is held (a sharing violation or access
// denied): waits the short lock out, about two seconds, or fails at once.
enum class ShortLocks { WaitOut, FailAtOnce };

class FileWriteStream final : public OutputStream {
 public:
  // FileOpenError with the path when the file cannot be opened.
  explicit FileWriteStream(const std::u16string& path, WriteMode mode = WriteMode::Truncate,
                           ShortLocks locks = ShortLocks::WaitOut);
  // Over a handle the stream takes over, such as redirected standard output.
  FileWriteStream(std::int64_t handle, std::u16string name);

  using OutputStream::write;
  void write(const Bytes& array, std::int64_t offset, std::int64_t length) override;
  void write(std::u16string_view text) override;
  // SetFileTime of the last-write time, in FILETIME ticks; false when the
  // system refuses (a stream opened without TruncateWithTimes).
  bool setLastWriteTime(std::uint64_t fileTimeTicks);
  // FlushFileBuffers when open; its result is ignored.
  void flush() override;
  void close() override;
  // The Win32 handle while open (0 once closed), for writes that must not
  // raise or allocate.
  std::int64_t handle() const { return handle_.get(); }

 private:
  void requireOpen() const;

  ScopedHandle handle_;
};

// Writes the byte range to the file (created or truncated) and closes it.
void writeFileBytes(const std::u16string& path, const Bytes& bytes, std::int64_t offset,
                    std::int64_t length);

}  // namespace quor::win32
