// ArchiveInput: the unread part of a payload archive as its readers take
// it, either whole in a buffer or inflated from a packed stream as it is
// read. Streamed, the buffer holds about one record at a time, never the
// whole archive; the caller owns the buffer and the stream.
#pragma once

#include <cstdint>

#include "formats/byte_stream.h"
#include "formats/quor_buffer.h"

namespace quor {

class ArchiveInput {
 public:
  // The whole archive is in the buffer.
  explicit ArchiveInput(QuorBuffer& buffer) : buffer_(buffer) {}
  // The buffer's bytes, then the stream's next `rest` bytes.
  ArchiveInput(QuorBuffer& buffer, ByteStream& stream, std::int64_t rest)
      : buffer_(buffer), stream_(&stream), streamRest_(rest) {}

  QuorBuffer& buffer() { return buffer_; }
  // Bytes not yet consumed: in the buffer and still in the stream.
  std::int64_t remaining() const { return buffer_.size() + streamRest_; }
  bool isEmpty() const { return remaining() == 0; }
  // Makes min(n, remaining()) bytes unread in the buffer, in one piece of
  // its storage unless the buffer already wrapped before any stream was read.
  // Reads ahead a little, so that small reads do not each call the stream.
  void require(std::int64_t n);

 private:
  QuorBuffer& buffer_;
  ByteStream* stream_ = nullptr;
  std::int64_t streamRest_ = 0;
};

}  // namespace quor
