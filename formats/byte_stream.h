// A source of bytes that QuorBuffer::readFrom pulls from: files, pipes and
// embedded resources implement it. The stream is owned and closed by its
// creator, never by the buffer.
#pragma once

#include <cstdint>

namespace quor {

class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Bytes that can be read now without blocking; 0 when unknown.
  virtual std::int64_t available() = 0;
  // Reads up to length (> 0) bytes into destination, blocking until at least
  // one is there; returns how many, or a negative value at the end of stream.
  virtual std::int32_t read(std::uint8_t* destination, std::int32_t length) = 0;
  // One byte (0..255), blocking; negative at the end of stream.
  virtual int readByte() = 0;
};

}  // namespace quor
