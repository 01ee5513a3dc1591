#include "win32/text_file_writer.h"

#include "formats/charsets.h"
#include "runtime/failures.h"

namespace quor::win32 {

TextFileWriter::TextFileWriter(const std::u16string& path, bool append)
    : stream_(path, append ? WriteMode::Append : WriteMode::Truncate) {}

void TextFileWriter::requireOpen() const {
  if (closed_) throw IoError(u"Writer closed");
}

void TextFileWriter::emptyBuffer() {
  if (buffer_.empty()) return;
  stream_.write(buffer_);
  buffer_.clear();
}

void TextFileWriter::write(std::u16string_view text) {
  requireOpen();
  Bytes bytes = encodeUtf8(text);
  if (bytes.size() > kBufferSize - 1) {
    emptyBuffer();
    stream_.write(bytes);
    return;
  }
  if (buffer_.capacity() == 0) buffer_.reserve(kBufferSize);
  if (buffer_.size() + bytes.size() > kBufferSize) emptyBuffer();
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void TextFileWriter::flush() {
  requireOpen();
  emptyBuffer();
  stream_.flush();
}

void TextFileWriter::close() {
  if (closed_) return;
  flush();
  closed_ = true;
  stream_.close();
}

}  // namespace quor::win32
