// QuorBuffer: the growable byte queue (a ring over one owned Bytes array)
// that every binary record crosses. Numbers are big-endian; a failing read
// raises EndOfDataError and leaves the buffer unchanged. One thread at a time.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "formats/byte_stream.h"
#include "formats/bytes.h"

namespace quor {

class QuorBuffer {
 public:
  static constexpr std::int32_t kDefaultCapacity = 52;
  // Growth beyond this is logged as an error (it still happens).
  static constexpr std::int32_t kErrorSize = 1 << 25;

  QuorBuffer() : QuorBuffer(kDefaultCapacity) {}
  explicit QuorBuffer(std::int32_t capacity);
  // Uses the array in place: its data pointer stays the storage.
  explicit QuorBuffer(Bytes&& array);
  // The unread content is length bytes from offset, continuing at the
  // array's start past its end. AssertionFailure on an offset or length
  // outside the array.
  QuorBuffer(Bytes&& array, std::int32_t offset, std::int32_t length,
             std::int64_t consumed);

  std::int32_t size() const { return count_; }
  bool isEmpty() const { return count_ == 0; }
  // True when the unread bytes run past the end of storage into its start.
  bool isWrapped() const {
    return static_cast<std::int64_t>(readIndex_) + count_ > capacity();
  }
  std::int32_t capacity() const { return static_cast<std::int32_t>(storage_.size()); }
  std::int64_t consumed() const { return consumed_; }
  // For in-place reads: when !isWrapped() the unread bytes are
  // storage()[readIndex() .. readIndex() + size()); skip() what was used.
  const Bytes& storage() const { return storage_; }
  std::int32_t readIndex() const { return readIndex_; }
  std::int32_t writeIndex() const { return writeIndex_; }

  std::int8_t read();
  bool readBoolean();
  int readUnsignedByte();
  std::int16_t readShort();
  std::int32_t readInt();
  std::int64_t readLong();
  // n big-endian 16-bit code units.
  std::u16string readShorts(std::int32_t n);
  Bytes readBytes(std::int32_t n);
  // Copies n bytes into destination, which must have room for them; same
  // failures as readBytes(n). The copy-out path of readers with their own array.
  void readBytes(std::uint8_t* destination, std::int32_t n) {
    if (n > 0 && n <= count_ && n <= capacity() - readIndex_) {
      std::memcpy(destination, storage_.data() + readIndex_, static_cast<std::size_t>(n));
      consume(n);
    } else {
      readBytesChecked(destination, n);
    }
  }
  // n bytes as UTF-8 (malformed sequences become U+FFFD).
  std::u16string readString(std::int32_t n);
  // A big-endian 32-bit byte length, then that many UTF-8 bytes; the length
  // stays consumed when the text part fails.
  std::u16string readString();
  // Text up to CR, LF or CR LF; empty text at the end of data.
  std::u16string readLine();
  // The bytes before the first 0; the 0 is consumed too.
  Bytes readZeroTerminated();
  std::u16string readCString();
  // Pair count, then key and value by readString() each; later keys replace
  // earlier ones. Pairs read before a failure stay in the map.
  template <typename Map>
  void readStringMap(Map& map);
  // Discards min(n, size()) bytes and returns that number.
  std::int64_t skip(std::int64_t n);
  Bytes readAll();
  // readAll, except that storage holding exactly the content from index 0 is
  // handed over itself (no copy) and the buffer is left with capacity 0.
  Bytes takeAll();
  Bytes peekAll() const;
  // Offset from the read index of the first unread byte equal to value, or -1.
  std::int32_t indexOf(std::uint8_t value) const;

  void writeByte(int v);
  void writeShort(int v);
  void writeInt(std::int32_t v);
  void writeLong(std::int64_t v);
  std::int32_t write(const Bytes& array);
  // AssertionFailure when offset and length do not lie inside the array.
  std::int32_t write(const Bytes& array, std::int32_t offset, std::int32_t length);
  std::int32_t write(const std::uint8_t* bytes, std::int32_t length) {
    if (length > 0 && length <= capacity() - count_ && length <= capacity() - writeIndex_) {
      std::memcpy(storage_.data() + writeIndex_, bytes, static_cast<std::size_t>(length));
      produced(length);
      return length;
    }
    return writeChecked(bytes, length);
  }
  // Byte length (big-endian 32-bit), then the UTF-8 bytes; returns 4 + length.
  std::int32_t writeString(std::u16string_view text);

  // Appends up to n bytes from the stream; returns how many it appended.
  // Stops early at the end of stream, and when not blocking, once the stream
  // reports nothing available.
  std::int64_t readFrom(ByteStream& stream, std::int64_t n, bool blocking);

  // Called when size() + extra exceeds the capacity; grows by 3/2 steps.
  // MemoryExhaustedError when the total would not fit a signed 32-bit count.
  void grow(std::int64_t extra);

  // Same size, same consumed() and same unread bytes; layout does not count.
  bool operator==(const QuorBuffer& other) const;
  std::int32_t hash() const;
  // "{0,1f,ff}" over the first 8192 unread bytes; two groups when they wrap.
  std::u16string text() const;

 private:
  void ensureRoom(std::int64_t extra) {
    if (count_ + extra > capacity()) grow(extra);
  }
  std::int32_t advanced(std::int32_t index, std::int32_t by) const {
    index += by;
    return index >= capacity() ? index - capacity() : index;
  }
  void consume(std::int32_t n) {
    readIndex_ = advanced(readIndex_, n);
    count_ -= n;
    consumed_ += n;
  }
  void produced(std::int32_t n) {
    writeIndex_ = advanced(writeIndex_, n);
    count_ += n;
  }
  // The general paths behind the inline contiguous cases.
  // EndOfDataError with the readBytes messages unless 0 <= n <= size().
  void requireBytes(std::int32_t n) const;
  void readBytesChecked(std::uint8_t* destination, std::int32_t n);
  std::int32_t writeChecked(const std::uint8_t* bytes, std::int32_t length);
  std::uint32_t peekBigEndian32() const;
  void putBigEndian32(std::uint32_t v);
  void copyOut(std::uint8_t* destination, std::int32_t n) const;
  void copyIn(const std::uint8_t* bytes, std::int32_t n);
  std::u16string decodeAndConsume(std::int32_t n);
  void appendGroup(std::u16string& out, std::int32_t from, std::int32_t n) const;

  Bytes storage_;
  std::int64_t consumed_ = 0;
  std::int32_t writeIndex_ = 0;
  std::int32_t readIndex_ = 0;
  std::int32_t count_ = 0;
};

template <typename Map>
void QuorBuffer::readStringMap(Map& map) {
  const std::int32_t pairs = readInt();
  for (std::int32_t i = 0; i < pairs; ++i) {
    std::u16string key = readString();
    std::u16string value = readString();
    map.insert_or_assign(std::move(key), std::move(value));
  }
}

}  // namespace quor
