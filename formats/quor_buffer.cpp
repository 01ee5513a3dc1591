/*
 * Implements a growable byte queue on a circular array, with big-endian numbers, UTF-8 text and
 * stream input on top. Unread data starts at readIndex_, spans count_ bytes and may run past the
 * end of storage_ to its start, so bulk copies work in up to two stretches. When the two indexes
 * are equal, only count_ tells a full buffer from an empty one. Readers check the count before
 * they consume; writers reserve room before they store, and growth lays the data out from index 0
 * again. consumed_ carries a running position that also takes part in equality.
 */
#include "formats/quor_buffer.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "formats/charsets.h"
#include "runtime/failures.h"
#include "runtime/log.h"
#include "runtime/text.h"

namespace quor {

namespace {

// Held in 64 bits so that sums beyond the 32-bit index range can still be compared with it.
constexpr std::int64_t kMaxCapacity = std::numeric_limits<std::int32_t>::max();
// The largest single stream read, so that one call never asks for more.
constexpr std::int64_t kMaxStreamChunk = 1 << 27;
constexpr std::int32_t kTextFormLimit = 8192;
// Bytes to ask for when the buffer is full and the stream reports nothing available.
constexpr std::int32_t kProbeChunk = 4096;

[[noreturn]] void raiseTooFew(std::int32_t count, const char16_t* operation) {
  throw EndOfDataError(u"QuorBuffer not large enough (" + decimal(count) + u") for " +
                       operation);
}

// Collects the bits of all units, so one unit of 0x80 or more pushes the result over the limit.
// Empty text counts as seven-bit.
bool isSevenBit(std::u16string_view text) {
  char16_t any = 0;
  for (char16_t c : text) any |= c;
  return any < 0x80;
}

}  // namespace

QuorBuffer::QuorBuffer(std::int32_t capacity) {
  if (capacity < 0) {
    throw AssertionFailure(u"Attempt to create QuorBuffer of capacity " + decimal(capacity));
  }
  storage_.resize(static_cast<std::size_t>(capacity));
}

// std::move is only a cast here and the target constructor takes a reference, so array still has
// its size when the length argument is evaluated.
QuorBuffer::QuorBuffer(Bytes&& array)
    : QuorBuffer(std::move(array), 0, static_cast<std::int32_t>(array.size()), 0) {}

QuorBuffer::QuorBuffer(Bytes&& array, std::int32_t offset, std::int32_t length,
                       std::int64_t consumed)
    : consumed_(consumed) {
  const std::int64_t arrayLength = static_cast<std::int64_t>(array.size());
  // Offset 0 is allowed even for an empty array. The checks come before the move, so a rejected
  // array stays with the caller.
  if (offset < 0 || (offset != 0 && offset >= arrayLength)) {
    throw AssertionFailure(u"Attempt to start QuorBuffer from offset " + decimal(offset) +
                           u" in " + decimal(arrayLength) + u"-byte array");
  }
  if (length < 0 || length > arrayLength) {
    throw AssertionFailure(u"Attempt to create " + decimal(length) +
                           u"-byte QuorBuffer from " + decimal(arrayLength) + u"-byte array");
  }
  storage_ = std::move(array);
  readIndex_ = offset;
  count_ = length;
  // The data may wrap: offset 6 and length 4 in an 8-byte array cover indexes 6, 7, 0 and 1, and
  // writing goes on at 2. The zero test avoids a remainder by zero.
  writeIndex_ = capacity() == 0 ? 0 : static_cast<std::int32_t>((std::int64_t{offset} + length) % capacity());
}

// ---- single bytes and numbers

std::int8_t QuorBuffer::read() {
  if (count_ < 1) throw EndOfDataError(u"QuorBuffer empty on read()");
  const std::uint8_t b = storage_[static_cast<std::size_t>(readIndex_)];
  consume(1);
  return static_cast<std::int8_t>(b);
}

bool QuorBuffer::readBoolean() { return read() != 0; }

// read() returns a signed byte; the cast maps it back to 0..255, so -1 becomes 255.
int QuorBuffer::readUnsignedByte() { return static_cast<std::uint8_t>(read()); }

std::int16_t QuorBuffer::readShort() {
  if (count_ < 2) raiseTooFew(count_, u"readShort()");
  const std::uint8_t* s = storage_.data();
  const std::uint8_t high = s[readIndex_];
  // The second byte may sit at index 0 when the first is the last of the array, so its position
  // goes through advanced().
  const std::uint8_t low = s[advanced(readIndex_, 1)];
  consume(2);
  return static_cast<std::int16_t>((high << 8) | low);
}

// Does not check the count; callers make sure four bytes are present. The loop serves a value that
// straddles the end of the array.
std::uint32_t QuorBuffer::peekBigEndian32() const {
  const std::uint8_t* s = storage_.data();
  if (readIndex_ + 4 <= capacity()) {
    const std::uint8_t* p = s + readIndex_;
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
           (std::uint32_t{p[2]} << 8) | p[3];
  }
  std::uint32_t v = 0;
  std::int32_t at = readIndex_;
  for (int i = 0; i < 4; ++i) {
    v = (v << 8) | s[at];
    at = advanced(at, 1);
  }
  return v;
}

std::int32_t QuorBuffer::readInt() {
  if (count_ < 4) raiseTooFew(count_, u"readInt()");
  const std::uint32_t v = peekBigEndian32();
  consume(4);
  return static_cast<std::int32_t>(v);
}

std::int64_t QuorBuffer::readLong() {
  // Checking all eight bytes up front keeps a failing call from consuming the first half.
  if (count_ < 8) raiseTooFew(count_, u"readLong()");
  const std::uint64_t high = peekBigEndian32();
  consume(4);
  const std::uint64_t low = peekBigEndian32();
  consume(4);
  return static_cast<std::int64_t>((high << 32) | low);
}

std::u16string QuorBuffer::readShorts(std::int32_t n) {
  // Dividing the count instead of doubling n avoids overflow, and the check comes before the
  // allocation, so a huge n raises without reserving memory.
  if (n < 0 || n > count_ / 2) {
    throw EndOfDataError(u"Cannot read " + decimal(n) + u" shorts in buffer of size " +
                         decimal(count_));
  }
  std::u16string out(static_cast<std::size_t>(n), u'\0');
  for (char16_t& unit : out) unit = static_cast<char16_t>(readShort());
  return out;
}

// ---- byte runs and text

void QuorBuffer::copyOut(std::uint8_t* destination, std::int32_t n) const {
  // An empty buffer may have a null data pointer, which memcpy must not be given.
  if (n == 0) return;
  const std::int32_t first = std::min(n, capacity() - readIndex_);
  std::memcpy(destination, storage_.data() + readIndex_, static_cast<std::size_t>(first));
  if (first < n) {
    std::memcpy(destination + first, storage_.data(), static_cast<std::size_t>(n - first));
  }
}

void QuorBuffer::requireBytes(std::int32_t n) const {
  if (n < 0) {
    throw EndOfDataError(u"QuorBuffer cannot read negative bytes in readBytes(). " +
                         decimal(n));
  }
  if (n > count_) {
    throw EndOfDataError(u"QuorBuffer not large enough for readBytes(). " + decimal(n) +
                         u" > " + decimal(count_));
  }
}

void QuorBuffer::readBytesChecked(std::uint8_t* destination, std::int32_t n) {
  requireBytes(n);
  copyOut(destination, n);
  consume(n);
}

Bytes QuorBuffer::readBytes(std::int32_t n) {
  requireBytes(n);
  Bytes out(static_cast<std::size_t>(n));
  copyOut(out.data(), n);
  consume(n);
  return out;
}

std::u16string QuorBuffer::decodeAndConsume(std::int32_t n) {
  // Unwrapped bytes are decoded in place. Wrapped ones are joined first, because a multi-byte
  // sequence split at the array end would decode as two broken pieces; readBytes has then already
  // consumed them.
  if (readIndex_ + n <= capacity()) {
    std::u16string text = decodeUtf8(storage_.data() + readIndex_, static_cast<std::size_t>(n));
    consume(n);
    return text;
  }
  const Bytes copy = readBytes(n);
  return decodeUtf8(copy.data(), copy.size());
}

std::u16string QuorBuffer::readString(std::int32_t n) {
  if (n < 0) throw EndOfDataError(u"readString in Quorbuffer: " + decimal(n) + u" < 0");
  if (n > count_) {
    throw EndOfDataError(u"readString in Quorbuffer: " + decimal(n) + u" > " +
                         decimal(count_));
  }
  return decodeAndConsume(n);
}

// Counterpart of writeString: a four-byte length in bytes, then UTF-8. The length is consumed
// before it is checked, so a bad one raises with the buffer four bytes further on.
std::u16string QuorBuffer::readString() { return readString(readInt()); }

// A line ends at CR, LF, CR LF or the end of the data; the terminator is consumed but not
// returned. Unterminated data comes back as a line, and an empty buffer gives an empty string,
// just like a blank line.
std::u16string QuorBuffer::readLine() {
  const std::uint8_t* s = storage_.data();
  std::int32_t i = 0;
  std::int32_t at = readIndex_;
  while (i < count_ && s[at] != '\n' && s[at] != '\r') {
    ++i;
    at = advanced(at, 1);
  }
  std::u16string line = decodeAndConsume(i);
  if (count_ > 0 && s[readIndex_] == '\r') consume(1);
  if (count_ > 0 && s[readIndex_] == '\n') consume(1);
  return line;
}

Bytes QuorBuffer::readZeroTerminated() {
  // The index is relative to the read position, so it equals the number of bytes before the zero.
  // Without a zero the call raises and consumes nothing.
  const std::int32_t n = indexOf(0);
  if (n < 0) {
    throw EndOfDataError(u"Did not find 0 terminator. Buffer size is " + decimal(count_));
  }
  Bytes out = readBytes(n);
  consume(1);
  return out;
}

std::u16string QuorBuffer::readCString() {
  const std::int32_t n = indexOf(0);
  if (n < 0) {
    throw EndOfDataError(u"Did not find 0 terminator. Buffer size is " + decimal(count_));
  }
  std::u16string text = decodeAndConsume(n);
  consume(1);
  return text;
}

std::int64_t QuorBuffer::skip(std::int64_t n) {
  if (n < 0) throw AssertionFailure(u"Cannot skip negative length: " + decimal(n));
  // Skips at most what is there and reports how much that was; after the clamp the value fits 32
  // bits.
  const std::int32_t skipped = static_cast<std::int32_t>(std::min<std::int64_t>(n, count_));
  consume(skipped);
  return skipped;
}

Bytes QuorBuffer::readAll() { return readBytes(count_); }

Bytes QuorBuffer::takeAll() {
  // The array can be handed over without a copy only if the data fills it completely from index 0.
  // Otherwise a copy puts the bytes in order.
  if (readIndex_ != 0 || count_ != capacity()) return readAll();
  Bytes out = std::move(storage_);
  // Capacity has to be 0 to agree with the zeroed indexes, so the array is replaced outright
  // instead of relying on its moved-from state.
  storage_ = Bytes();
  consumed_ += count_;
  readIndex_ = writeIndex_ = count_ = 0;
  return out;
}

Bytes QuorBuffer::peekAll() const {
  Bytes out(static_cast<std::size_t>(count_));
  copyOut(out.data(), count_);
  return out;
}

// Returns a distance from the read position, or -1. With capacity 8 and read index 6, a hit at
// array index 1 gives 2 + 1 = 3.
std::int32_t QuorBuffer::indexOf(std::uint8_t value) const {
  if (count_ == 0) return -1;
  const std::uint8_t* s = storage_.data();
  const std::int32_t first = std::min(count_, capacity() - readIndex_);
  if (const void* hit = std::memchr(s + readIndex_, value, static_cast<std::size_t>(first))) {
    return static_cast<std::int32_t>(static_cast<const std::uint8_t*>(hit) - (s + readIndex_));
  }
  if (const void* hit = std::memchr(s, value, static_cast<std::size_t>(count_ - first))) {
    return first + static_cast<std::int32_t>(static_cast<const std::uint8_t*>(hit) - s);
  }
  return -1;
}

// ---- writing

void QuorBuffer::putBigEndian32(std::uint32_t v) {
  std::uint8_t* s = storage_.data();
  if (writeIndex_ + 4 <= capacity()) {
    std::uint8_t* p = s + writeIndex_;
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
    produced(4);
    return;
  }
  for (int shift = 24; shift >= 0; shift -= 8) {
    s[writeIndex_] = static_cast<std::uint8_t>(v >> shift);
    produced(1);
  }
}

// Only the low eight bits are stored, so -1 and 255 write the same byte.
void QuorBuffer::writeByte(int v) {
  ensureRoom(1);
  storage_[static_cast<std::size_t>(writeIndex_)] = static_cast<std::uint8_t>(v);
  produced(1);
}

void QuorBuffer::writeShort(int v) {
  ensureRoom(2);
  // Fetch the pointer after ensureRoom: growth replaces storage_ and would leave an earlier
  // pointer dangling.
  std::uint8_t* s = storage_.data();
  s[writeIndex_] = static_cast<std::uint8_t>(v >> 8);
  produced(1);
  s[writeIndex_] = static_cast<std::uint8_t>(v);
  produced(1);
}

void QuorBuffer::writeInt(std::int32_t v) {
  ensureRoom(4);
  putBigEndian32(static_cast<std::uint32_t>(v));
}

void QuorBuffer::writeLong(std::int64_t v) {
  // Reserves both halves at once, so a failure cannot leave half a number behind.
  ensureRoom(8);
  putBigEndian32(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) >> 32));
  putBigEndian32(static_cast<std::uint32_t>(v));
}

// Room for n bytes must already be reserved, and the source must not overlap storage_, as memcpy
// requires. An empty write returns early, since either pointer may then be null.
void QuorBuffer::copyIn(const std::uint8_t* bytes, std::int32_t n) {
  if (n == 0) return;
  const std::int32_t first = std::min(n, capacity() - writeIndex_);
  std::memcpy(storage_.data() + writeIndex_, bytes, static_cast<std::size_t>(first));
  if (first < n) std::memcpy(storage_.data(), bytes + first, static_cast<std::size_t>(n - first));
  produced(n);
}

std::int32_t QuorBuffer::writeChecked(const std::uint8_t* bytes, std::int32_t length) {
  if (length < 0) {
    throw AssertionFailure(u"Attempt to write " + decimal(length) + u" bytes to QuorBuffer");
  }
  ensureRoom(length);
  copyIn(bytes, length);
  return length;
}

std::int32_t QuorBuffer::write(const Bytes& array) {
  // This request exceeds the limit whatever count_ is, so grow throws and the narrowing cast below
  // sees only sizes that fit.
  if (array.size() > static_cast<std::size_t>(kMaxCapacity)) grow(kMaxCapacity + 1);
  return write(array.data(), static_cast<std::int32_t>(array.size()));
}

std::int32_t QuorBuffer::write(const Bytes& array, std::int32_t offset, std::int32_t length) {
  const std::int64_t arrayLength = static_cast<std::int64_t>(array.size());
  // Subtracting in 64 bits avoids the overflow that offset + length could cause in 32.
  if (offset < 0 || length < 0 || offset > arrayLength - length) {
    throw AssertionFailure(u"Attempt to write " + decimal(length) + u" bytes from offset " +
                           decimal(offset) + u" of " + decimal(arrayLength) +
                           u"-byte array");
  }
  return write(array.data() + offset, length);
}

std::int32_t QuorBuffer::writeString(std::u16string_view text) {
  // Seven-bit text needs one byte per unit, so its encoded length is known in advance and no
  // temporary array is built.
  if (isSevenBit(text)) {
    const std::int64_t length = static_cast<std::int64_t>(text.size());
    ensureRoom(4 + length);
    writeInt(static_cast<std::int32_t>(length));
    std::uint8_t* s = storage_.data();
    for (char16_t c : text) {
      s[writeIndex_] = static_cast<std::uint8_t>(c);
      writeIndex_ = advanced(writeIndex_, 1);
    }
    // The loop moved only writeIndex_, so the count is brought up to date once for the whole text.
    count_ += static_cast<std::int32_t>(length);
    return static_cast<std::int32_t>(4 + length);
  }
  const Bytes bytes = encodeUtf8(text);
  const std::int64_t length = static_cast<std::int64_t>(bytes.size());
  ensureRoom(4 + length);
  writeInt(static_cast<std::int32_t>(length));
  write(bytes);
  return static_cast<std::int32_t>(4 + length);
}

// ---- growth

void QuorBuffer::grow(std::int64_t extra) {
  const std::int64_t needed = std::int64_t{count_} + extra;
  if (needed > kMaxCapacity) {
    throw MemoryExhaustedError(u"Had " + decimal(count_) + u" bytes. Wanted additional " +
                               decimal(extra) + u" bytes");
  }
  // Starts at 2 because 1 * 3 / 2 is 1 again and would never grow. The loop stops strictly above
  // the need: capacity 8 holding 8 bytes and 5 more need 13, so it goes 12, then 18.
  std::int64_t newCapacity = std::max<std::int64_t>(2, capacity());
  while (newCapacity <= needed) newCapacity = newCapacity * 3 / 2;
  newCapacity = std::min(newCapacity, kMaxCapacity);
  // Reached when the present capacity already exceeds the need or is at the maximum; the data
  // stays as it is.
  if (newCapacity == capacity()) {
    log(u"Asked for resize quorbuffer, when not needed: " + decimal(capacity()) + u" " +
            decimal(extra),
        kLevelError, u"QuorBuffer");
    return;
  }
  // Passing this size is only logged; the growth still takes place.
  if (newCapacity > kErrorSize) {
    log(u"Quorbuffer resized to more than error size; needs " + decimal(capacity()) + u" + " +
            decimal(extra) + u", allocated " + decimal(newCapacity),
        kLevelError, u"QuorBuffer");
  }
  Bytes grown(static_cast<std::size_t>(newCapacity));
  // Copying unrolls wrapped data to start at 0, so it must come before storage_ and readIndex_
  // change. If the allocation throws, the buffer is as before.
  copyOut(grown.data(), count_);
  storage_ = std::move(grown);
  readIndex_ = 0;
  writeIndex_ = count_;
}

// ---- stream input

std::int64_t QuorBuffer::readFrom(ByteStream& stream, std::int64_t n, bool blocking) {
  bool probe = true;
  std::int64_t total = 0;
  while (n > 0) {
    std::int64_t avail = stream.available();
    const std::int64_t freeSpace = capacity() - count_;
    std::int64_t chunk;
    if (avail > 0) {
      // Takes at least what the stream offers, and fills the free space if that is larger; the
      // limits below still apply.
      chunk = std::max(avail, freeSpace);
    } else {
      if (!blocking) break;
      if (freeSpace > 0) {
        chunk = freeSpace;
      } else {
        if (probe) {
          // A full buffer at the end of the stream must not grow: this read
          // finds the end before any allocation.
          const int b = stream.readByte();
          if (b < 0) break;
          writeByte(b);
          --n;
          ++total;
        }
        chunk = kProbeChunk;
      }
      probe = false;
    }
    // If the probe byte was the last one wanted, n is now 0; the chunk becomes 0 and both loops
    // end.
    chunk = std::min({chunk, n, kMaxStreamChunk});
    ensureRoom(chunk);
    while (chunk > 0) {
      // One read can fill only the stretch up to the end of the array; the next round continues
      // from the new write index.
      const std::int64_t length = std::min<std::int64_t>(chunk, capacity() - writeIndex_);
      const std::int32_t got =
          stream.read(storage_.data() + writeIndex_, static_cast<std::int32_t>(length));
      // A stream that returns nothing for a non-empty range has nothing more
      // to give; counting it as the end keeps the loop from spinning.
      if (got <= 0) return total;
      produced(got);
      n -= got;
      chunk -= got;
      avail -= got;
      total += got;
      if (!blocking && avail <= 0) break;
    }
  }
  return total;
}

// ---- object behaviour

bool QuorBuffer::operator==(const QuorBuffer& other) const {
  if (count_ != other.count_ || consumed_ != other.consumed_) return false;
  return peekAll() == other.peekAll();
}

// Covers the unread bytes only. Leaving out consumed_ still gives equal buffers equal hashes. An
// empty buffer gives 4242, a single byte 1 gives 4242 * 17 + 1 = 72,115; unsigned arithmetic lets
// longer data wrap around.
std::int32_t QuorBuffer::hash() const {
  std::uint32_t h = 4242;
  std::int32_t at = readIndex_;
  for (std::int32_t i = 0; i < count_; ++i) {
    h = h * 17 + static_cast<std::uint32_t>(static_cast<std::int8_t>(storage_[at]));
    at = advanced(at, 1);
  }
  return static_cast<std::int32_t>(h);
}

// The range must be contiguous, since the index is not wrapped here.
void QuorBuffer::appendGroup(std::u16string& out, std::int32_t from, std::int32_t n) const {
  out.push_back(u'{');
  for (std::int32_t i = 0; i < n; ++i) {
    if (i > 0) out.push_back(u',');
    out += hex32(storage_[static_cast<std::size_t>(from + i)]);
  }
  out.push_back(u'}');
}

// Wrapped data shows as two brace groups, an empty buffer as {}. Bytes beyond the limit are left
// out without a mark.
std::u16string QuorBuffer::text() const {
  const std::int32_t shown = std::min(count_, kTextFormLimit);
  const std::int32_t first = std::min(shown, capacity() - readIndex_);
  std::u16string out;
  appendGroup(out, readIndex_, first);
  if (first < shown) appendGroup(out, 0, shown - first);
  return out;
}

}  // namespace quor
