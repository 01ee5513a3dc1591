// TextFileWriter: buffered UTF-8 text over a FileWriteStream it owns, so
// that log lines do not reach the system one by one.
#pragma once

#include <string>
#include <string_view>

#include "formats/bytes.h"
#include "win32/file_streams.h"

namespace quor::win32 {

class TextFileWriter {
 public:
  static constexpr std::size_t kBufferSize = 8100;

  // FileOpenError with the path when the file cannot be opened.
  TextFileWriter(const std::u16string& path, bool append);

  // A piece of more than kBufferSize - 1 bytes goes straight through after
  // the buffer is emptied; IoError "Writer closed" once closed.
  void write(std::u16string_view text);
  // The buffered bytes, then the stream's flush.
  void flush();
  // Flush and close; later calls do nothing.
  void close();

 private:
  void requireOpen() const;
  void emptyBuffer();

  FileWriteStream stream_;
  Bytes buffer_;  // made on first use
  bool closed_ = false;
};

}  // namespace quor::win32
