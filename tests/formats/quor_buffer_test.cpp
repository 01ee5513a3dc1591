/*
 * Tests a growable byte queue in a circular array, where unread bytes may run past the end of
 * storage and go on at its front. Many tests first move the indexes with positionedAt, so that a
 * value straddles that end, and then compare what comes out with what went in. Others pin growth,
 * logging, the hand-over of storage, equality, hashing and the text form. The last ones fill the
 * buffer from FixedStream, which mimics files and pipes by limiting what is ready and what one
 * read returns.
 */
#include "formats/quor_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <vector>

#include "support/expect_raises.h"
#include "runtime/log_levels.h"
#include "support/log_capture.h"

namespace quor {
namespace {

using ::quor::testing::LogCapture;
using ::quor::testing::LoggedLine;
using ::quor::testing::utf8;

// An empty buffer whose read and write indexes both sit at index.
QuorBuffer positionedAt(std::int32_t capacity, std::int32_t index) {
  QuorBuffer buffer(capacity);
  // The filler is written and then skipped, so consumed() equals index afterwards as well. Keep
  // index at or below capacity, or these writes would grow the storage and spoil the layout.
  for (std::int32_t i = 0; i < index; ++i) buffer.writeByte(0xEE);
  buffer.skip(index);
  return buffer;
}

QuorBuffer holding(const Bytes& bytes) { return QuorBuffer(Bytes(bytes)); }

TEST(QuorBufferTest, ConstructorsSetCapacityAndContent) {
  EXPECT_EQ(QuorBuffer().capacity(), 52);
  EXPECT_EQ(QuorBuffer(0).capacity(), 0);
  EXPECT_TRUE(QuorBuffer(0).isEmpty());

  Bytes array{1, 2, 3, 4, 5};
  const std::uint8_t* data = array.data();
  QuorBuffer whole(std::move(array));
  EXPECT_EQ(whole.storage().data(), data);
  EXPECT_EQ(whole.size(), 5);
  EXPECT_FALSE(whole.isWrapped());

  // From offset 3, four bytes run past the end into the array's start.
  QuorBuffer wrapped(Bytes{1, 2, 3, 4, 5}, 3, 4, 100);
  EXPECT_TRUE(wrapped.isWrapped());
  EXPECT_EQ(wrapped.consumed(), 100);
  EXPECT_EQ(wrapped.peekAll(), (Bytes{4, 5, 1, 2}));
  // The one free slot is index (3 + 4) % 5 = 2, so this write fits without growth, and reading all
  // five bytes moves consumed() from 100 to 105.
  wrapped.writeByte(9);
  EXPECT_EQ(wrapped.readAll(), (Bytes{4, 5, 1, 2, 9}));
  EXPECT_EQ(wrapped.consumed(), 105);
}

TEST(QuorBufferTest, ConstructorRejectsRangesOutsideTheArray) {
  // An offset must lie below the array length, so 5 in 5 bytes fails even for a length of 0.
  // Offset 0 in an empty array is the exception, checked last.
  EXPECT_RAISES(QuorBuffer(Bytes(5), 5, 0, 0), AssertionFailure,
                u"Attempt to start QuorBuffer from offset 5 in 5-byte array");
  EXPECT_RAISES(QuorBuffer(Bytes(), 1, 0, 0), AssertionFailure,
                u"Attempt to start QuorBuffer from offset 1 in 0-byte array");
  EXPECT_RAISES(QuorBuffer(Bytes(5), 0, 6, 0), AssertionFailure,
                u"Attempt to create 6-byte QuorBuffer from 5-byte array");
  // Negative values would index outside storage; they fail the same way.
  EXPECT_RAISES(QuorBuffer(Bytes(5), -1, 1, 0), AssertionFailure,
                u"Attempt to start QuorBuffer from offset -1 in 5-byte array");
  EXPECT_RAISES(QuorBuffer(Bytes(5), 0, -1, 0), AssertionFailure,
                u"Attempt to create -1-byte QuorBuffer from 5-byte array");
  EXPECT_EQ(QuorBuffer(Bytes(), 0, 0, 0).capacity(), 0);
}

TEST(QuorBufferTest, SingleBytesAndShortsAreSignedOrUnsignedAsNamed) {
  QuorBuffer buffer = holding({0x80, 0x80, 0x00, 0x02, 0xFF, 0xFE, 0x7F, 0xFF});
  EXPECT_EQ(buffer.read(), -128);
  EXPECT_EQ(buffer.readUnsignedByte(), 128);
  EXPECT_FALSE(buffer.readBoolean());
  EXPECT_TRUE(buffer.readBoolean());
  EXPECT_EQ(buffer.readShort(), -2);
  EXPECT_EQ(buffer.readShort(), 0x7FFF);
  EXPECT_EQ(buffer.consumed(), 8);
}

struct SplitCase {
  std::int32_t capacity;
  std::int32_t start;  // write index when the value is appended
  bool isLong;
};

// Values that straddle the end of storage, from 1 to 7 bytes past it.
TEST(QuorBufferTest, NumbersSplitAtTheEndOfStorageReadBackEqual) {
  // The rows starting at 4 of 8 and at 8 of 16 end exactly in the last slot and must not count as
  // wrapped.
  const SplitCase cases[] = {
      {8, 7, false}, {8, 6, false}, {8, 5, false}, {8, 4, false},
      {16, 15, true}, {16, 13, true}, {16, 11, true}, {16, 9, true}, {16, 8, true},
  };
  // The set top bit makes both values negative, so a lost sign shows. Every later byte equals its
  // place in the value, which lets the check on the last byte compare it with width.
  const std::int32_t intValue = static_cast<std::int32_t>(0x81020304);
  const std::int64_t longValue = static_cast<std::int64_t>(0x8102030405060708ULL);
  for (const SplitCase& c : cases) {
    QuorBuffer buffer = positionedAt(c.capacity, c.start);
    const std::int32_t width = c.isLong ? 8 : 4;
    c.isLong ? buffer.writeLong(longValue) : buffer.writeInt(intValue);
    EXPECT_EQ(buffer.capacity(), c.capacity) << c.start;
    EXPECT_EQ(buffer.isWrapped(), c.start + width > c.capacity) << c.start;
    // Most significant byte first, continuing at storage[0].
    EXPECT_EQ(buffer.storage()[c.start], 0x81) << c.start;
    EXPECT_EQ(buffer.storage()[(c.start + width - 1) % c.capacity], width) << c.start;
    if (c.isLong) {
      EXPECT_EQ(buffer.readLong(), longValue) << c.start;
    } else {
      EXPECT_EQ(buffer.readInt(), intValue) << c.start;
    }
    EXPECT_TRUE(buffer.isEmpty());
  }
  QuorBuffer shortSplit = positionedAt(4, 3);
  shortSplit.writeShort(-3);
  EXPECT_EQ(shortSplit.readShort(), -3);
}

struct ShortReadCase {
  Bytes content;
  std::function<void(QuorBuffer&)> read;
  const char16_t* message;
};

TEST(QuorBufferTest, ReadsOnTooFewBytesFailAndLeaveTheBufferUnchanged) {
  const ShortReadCase cases[] = {
      {{}, [](QuorBuffer& b) { b.read(); }, u"QuorBuffer empty on read()"},
      {{}, [](QuorBuffer& b) { b.readBoolean(); }, u"QuorBuffer empty on read()"},
      {{}, [](QuorBuffer& b) { b.readUnsignedByte(); }, u"QuorBuffer empty on read()"},
      {{1}, [](QuorBuffer& b) { b.readShort(); },
       u"QuorBuffer not large enough (1) for readShort()"},
      {{1, 2, 3}, [](QuorBuffer& b) { b.readInt(); },
       u"QuorBuffer not large enough (3) for readInt()"},
      {{1, 2, 3, 4, 5, 6, 7}, [](QuorBuffer& b) { b.readLong(); },
       u"QuorBuffer not large enough (7) for readLong()"},
      {{1, 2, 3, 4, 5}, [](QuorBuffer& b) { b.readShorts(3); },
       u"Cannot read 3 shorts in buffer of size 5"},
      {{1, 2}, [](QuorBuffer& b) { b.readShorts(-1); },
       u"Cannot read -1 shorts in buffer of size 2"},
      {{1, 2}, [](QuorBuffer& b) { b.readBytes(-2); },
       u"QuorBuffer cannot read negative bytes in readBytes(). -2"},
      {{1, 2}, [](QuorBuffer& b) { b.readBytes(3); },
       u"QuorBuffer not large enough for readBytes(). 3 > 2"},
      {{1, 2},
       [](QuorBuffer& b) {
         std::uint8_t out[3];
         b.readBytes(out, 3);
       },
       u"QuorBuffer not large enough for readBytes(). 3 > 2"},
      {{1, 2}, [](QuorBuffer& b) { b.readString(-1); }, u"readString in Quorbuffer: -1 < 0"},
      {{1, 2}, [](QuorBuffer& b) { b.readString(3); }, u"readString in Quorbuffer: 3 > 2"},
      {{0, 0, 0}, [](QuorBuffer& b) { b.readString(); },
       u"QuorBuffer not large enough (3) for readInt()"},
      {{'a', 'b'}, [](QuorBuffer& b) { b.readZeroTerminated(); },
       u"Did not find 0 terminator. Buffer size is 2"},
      {{'a', 'b'}, [](QuorBuffer& b) { b.readCString(); },
       u"Did not find 0 terminator. Buffer size is 2"},
  };
  for (const ShortReadCase& c : cases) {
    // Wrapped, so that an out-of-storage access would show under the sanitizer.
    QuorBuffer buffer = positionedAt(8, 7);
    buffer.write(c.content);
    const QuorBuffer before = buffer;
    EXPECT_RAISES(c.read(buffer), EndOfDataError, c.message);
    // Equality also covers consumed(), so a read that took bytes before failing would show here.
    // The peek checks the content without that operator.
    EXPECT_EQ(buffer, before) << utf8(c.message);
    EXPECT_EQ(buffer.peekAll(), c.content) << utf8(c.message);
  }
}

TEST(QuorBufferTest, CompositeReadKeepsTheLengthFieldConsumed) {
  // The four 0xFF bytes form the length -1. That field is read first and not put back when the
  // length proves bad, so a caller cannot simply retry from the same place.
  QuorBuffer buffer = holding({0xFF, 0xFF, 0xFF, 0xFF, 'x'});
  EXPECT_RAISES(buffer.readString(), EndOfDataError, u"readString in Quorbuffer: -1 < 0");
  EXPECT_EQ(buffer.size(), 1);

  QuorBuffer tooLong = holding({0, 0, 0, 9, 'x'});
  EXPECT_RAISES(tooLong.readString(), EndOfDataError, u"readString in Quorbuffer: 9 > 1");
  EXPECT_EQ(tooLong.size(), 1);
}

TEST(QuorBufferTest, SkipDiscardsAtMostTheUnreadBytes) {
  QuorBuffer buffer = holding({1, 2, 3, 4});
  EXPECT_RAISES(buffer.skip(-1), AssertionFailure, u"Cannot skip negative length: -1");
  EXPECT_EQ(buffer.skip(1), 1);
  // The request must be cut down to the unread count in 64 bits; narrowing it to 32 bits first
  // would turn it into -1.
  EXPECT_EQ(buffer.skip(std::numeric_limits<std::int64_t>::max()), 3);
  EXPECT_TRUE(buffer.isEmpty());
  EXPECT_EQ(buffer.consumed(), 4);

  QuorBuffer four = holding({1, 2, 3, 4});
  EXPECT_EQ(four.skip(10), 4);
  EXPECT_TRUE(four.isEmpty());
}

TEST(QuorBufferTest, StringsRoundTripContiguousAndWrapped) {
  // The longest text takes 18 bytes in UTF-8, 22 with its length field, so it fits the 24 slots.
  // From start 20 the length fills the last four slots and the text begins at index 0.
  const std::u16string texts[] = {u"", u"plain", u"gr\u00fc\u00df \u4e2d\u6587 \U0001F600"};
  for (std::int32_t start = 0; start < 24; start += 5) {
    for (const std::u16string& text : texts) {
      QuorBuffer buffer = positionedAt(24, start);
      const std::int32_t written = buffer.writeString(text);
      EXPECT_EQ(written, buffer.size());
      EXPECT_EQ(utf8(buffer.readString()), utf8(text)) << start;
      EXPECT_TRUE(buffer.isEmpty());
    }
  }
  // 7-bit text is stored as the characters' low bytes.
  QuorBuffer ascii;
  EXPECT_EQ(ascii.writeString(u"ab"), 6);
  EXPECT_EQ(ascii.readAll(), (Bytes{0, 0, 0, 2, 'a', 'b'}));
}

TEST(QuorBufferTest, ReadStringReplacesMalformedUtf8) {
  QuorBuffer buffer = holding({'a', 0xC3, 'b'});
  EXPECT_EQ(utf8(buffer.readString(3)), utf8(u"a\uFFFDb"));
}

TEST(QuorBufferTest, ReadLineEndsAtCrLfOrCrLf) {
  // From start 6 the '\r' sits in slot 7 and its '\n' in slot 0, and the pair must still count as
  // one line end. The later '\n' and '\r' are two, which gives the empty line.
  for (std::int32_t start = 0; start < 8; ++start) {
    QuorBuffer buffer = positionedAt(8, start);
    buffer.write(Bytes{'a', '\r', '\n', 'b', '\n', '\r', 'c'});
    std::vector<std::u16string> lines;
    while (!buffer.isEmpty()) lines.push_back(buffer.readLine());
    EXPECT_EQ(lines, (std::vector<std::u16string>{u"a", u"b", u"", u"c"})) << start;
    // An empty buffer yields an empty line and no error, so callers have to test isEmpty() to
    // stop.
    EXPECT_EQ(buffer.readLine(), u"");
    EXPECT_TRUE(buffer.isEmpty());
  }
}

TEST(QuorBufferTest, ZeroTerminatedReadsConsumeTheTerminator) {
  QuorBuffer buffer = positionedAt(8, 6);
  // The two bytes of U+00E9 fall into slots 7 and 0, so decoding has to join them. indexOf counts
  // from the read index, not from the start of storage, hence 3 for the first zero.
  buffer.write(Bytes{'h', 0xC3, 0xA9, 0, 0, 'x'});
  EXPECT_EQ(buffer.indexOf(0), 3);
  EXPECT_EQ(buffer.indexOf('x'), 5);
  EXPECT_EQ(buffer.indexOf('q'), -1);
  EXPECT_EQ(utf8(buffer.readCString()), utf8(u"h\u00e9"));
  EXPECT_EQ(buffer.readZeroTerminated(), Bytes());
  EXPECT_EQ(buffer.peekAll(), Bytes{'x'});
}

TEST(QuorBufferTest, ShortsAndStringMaps) {
  QuorBuffer shorts = holding({0x00, 0x41, 0xD8, 0x3D, 0xDE, 0x00, 0x7F});
  EXPECT_EQ(utf8(shorts.readShorts(3)), utf8(u"A\U0001F600"));
  EXPECT_EQ(shorts.size(), 1);

  QuorBuffer map;
  // A map is a pair count followed by keys and values in turn. When a key comes twice the later
  // value wins, so k1 ends as v3.
  map.writeInt(3);
  for (const char16_t* text : {u"k1", u"v1", u"k2", u"v2", u"k1", u"v3"}) map.writeString(text);
  // A negative count reads as no pairs: the four bytes of the field are consumed, and entries
  // already in the target map stay.
  map.writeInt(-5);
  std::map<std::u16string, std::u16string> pairs;
  map.readStringMap(pairs);
  EXPECT_EQ(pairs, (std::map<std::u16string, std::u16string>{{u"k1", u"v3"}, {u"k2", u"v2"}}));
  map.readStringMap(pairs);
  EXPECT_TRUE(map.isEmpty());
  EXPECT_EQ(pairs.size(), 2u);
}

TEST(QuorBufferTest, GrowthFollowsTheThreeHalvesRule) {
  LogCapture capture;
  QuorBuffer empty(0);
  std::vector<std::int32_t> capacities;
  for (int i = 0; i < 42; ++i) {
    empty.writeByte(i);
    if (capacities.empty() || capacities.back() != empty.capacity()) {
      capacities.push_back(empty.capacity());
    }
  }
  // From 4 on, each size is the one before times 3 / 2, rounded down: 9 gives 13. From 0 and 2
  // that product would be 0 and 3, and the steps are 2 and 4 instead.
  EXPECT_EQ(capacities, (std::vector<std::int32_t>{2, 4, 6, 9, 13, 19, 28, 42}));
  for (int i = 0; i < 42; ++i) ASSERT_EQ(empty.read(), i);

  QuorBuffer standard;
  for (int i = 0; i < 52; ++i) standard.writeByte(i);
  EXPECT_EQ(standard.capacity(), 52);
  standard.writeByte(52);
  EXPECT_EQ(standard.capacity(), 78);
  EXPECT_TRUE(capture.lines().empty());
}

TEST(QuorBufferTest, GrowthOfAWrappedBufferKeepsTheOrder) {
  QuorBuffer buffer = positionedAt(6, 4);
  buffer.write(Bytes{1, 2, 3, 4, 5, 6});
  ASSERT_TRUE(buffer.isWrapped());
  // Eight more bytes need 14 slots. The two halves have to be joined in reading order; a plain
  // enlargement at the end would leave the new room between 2 and 3.
  buffer.writeLong(0x0708090A0B0C0D0E);
  EXPECT_FALSE(buffer.isWrapped());
  EXPECT_EQ(buffer.readIndex(), 0);
  EXPECT_EQ(buffer.readAll(), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
}

TEST(QuorBufferTest, GrowthLogsNeedlessAndOversizedRequests) {
  LogCapture capture;
  QuorBuffer roomy(10);
  roomy.grow(3);
  EXPECT_EQ(roomy.capacity(), 10);

  QuorBuffer huge(0);
  // Repeating the growth step from 0 reaches 26,906,977, still below the 33,554,432 asked for, and
  // then 40,360,465. The request goes through, with an error in the log.
  huge.grow(QuorBuffer::kErrorSize);
  EXPECT_EQ(huge.capacity(), 40'360'465);
  EXPECT_EQ(capture.lines(),
            (std::vector<LoggedLine>{
                {kLevelError, u"QuorBuffer", u"",
                 u"Asked for resize quorbuffer, when not needed: 10 3"},
                {kLevelError, u"QuorBuffer", u"",
                 u"Quorbuffer resized to more than error size; needs 0 + 33554432, "
                 u"allocated 40360465"},
            }));
}

TEST(QuorBufferTest, GrowthBeyondASigned32BitCountFailsAndChangesNothing) {
  // 1 + 2147483647 does not fit a signed 32-bit count, so the sum has to be checked before storage
  // is touched.
  QuorBuffer buffer = holding({1});
  EXPECT_RAISES(buffer.grow(std::numeric_limits<std::int32_t>::max()), MemoryExhaustedError,
                u"Had 1 bytes. Wanted additional 2147483647 bytes");
  EXPECT_EQ(buffer.peekAll(), Bytes{1});
}

TEST(QuorBufferTest, TakeAllHandsOverExactStorageAndCopiesOtherwise) {
  Bytes array{1, 2, 3};
  const std::uint8_t* data = array.data();
  QuorBuffer exact(std::move(array));
  // The unread bytes fill the whole storage from index 0, so the array itself is handed over. The
  // buffer is left with capacity 0 and can be written to again.
  const Bytes taken = exact.takeAll();
  EXPECT_EQ(taken.data(), data);
  EXPECT_EQ(taken, (Bytes{1, 2, 3}));
  EXPECT_TRUE(exact.isEmpty());
  EXPECT_EQ(exact.capacity(), 0);
  EXPECT_EQ(exact.consumed(), 3);
  exact.writeByte(4);
  EXPECT_EQ(exact.takeAll(), (Bytes{4}));

  QuorBuffer partial = holding({1, 2, 3});
  // With one byte gone the unread part is no longer the whole array: it is copied out, and the
  // buffer keeps its storage.
  partial.skip(1);
  EXPECT_EQ(partial.takeAll(), (Bytes{2, 3}));
  EXPECT_EQ(partial.capacity(), 3);
  EXPECT_TRUE(partial.isEmpty());
}

TEST(QuorBufferTest, WriteRejectsRangesOutsideTheArray) {
  QuorBuffer buffer;
  EXPECT_EQ(buffer.write(Bytes{1, 2, 3, 4}, 1, 2), 2);
  EXPECT_RAISES(buffer.write(Bytes{1, 2, 3, 4}, 3, 2), AssertionFailure,
                u"Attempt to write 2 bytes from offset 3 of 4-byte array");
  EXPECT_RAISES(buffer.write(Bytes{1}, -1, 1), AssertionFailure,
                u"Attempt to write 1 bytes from offset -1 of 1-byte array");
  EXPECT_EQ(buffer.readAll(), (Bytes{2, 3}));
}

TEST(QuorBufferTest, EqualityAndHashFollowUnreadBytesAndConsumed) {
  QuorBuffer wrapped = positionedAt(4, 3);
  wrapped.write(Bytes{0x01, 0xFF});
  QuorBuffer flat(Bytes{0x01, 0xFF}, 0, 2, 3);
  EXPECT_EQ(wrapped, flat);
  EXPECT_EQ(wrapped.hash(), flat.hash());
  // Starting from 4242, each byte does hash * 17 + byte with the byte taken as signed, so 0xFF
  // adds -1. The consumed count does not enter, so buffers that differ just in that are unequal
  // but share a hash.
  EXPECT_EQ(wrapped.hash(), (4242 * 17 + 1) * 17 - 1);

  QuorBuffer otherConsumed(Bytes{0x01, 0xFF}, 0, 2, 0);
  EXPECT_FALSE(otherConsumed == flat);
  EXPECT_FALSE(holding({1, 2}) == holding({1, 3}));
  EXPECT_EQ(QuorBuffer(0).hash(), 4242);
}

TEST(QuorBufferTest, TextFormListsUnreadBytesInHex) {
  EXPECT_EQ(utf8(holding({0x00, 0x1F, 0xFF}).text()), "{0,1f,ff}");
  EXPECT_EQ(utf8(QuorBuffer().text()), "{}");
  QuorBuffer wrapped = positionedAt(4, 2);
  wrapped.write(Bytes{0xA, 0xB, 0xC});
  EXPECT_EQ(utf8(wrapped.text()), "{a,b}{c}");

  QuorBuffer big = holding(Bytes(9000, 0x5));
  const std::u16string text = big.text();
  // Output stops after 8192 of the 9000 bytes: two braces, 8192 digits and 8191 commas make 16385
  // units.
  EXPECT_EQ(text.size(), 2u + 8192 * 2 - 1);
}

// A stream over fixed bytes of which the first `ready` can be read without
// blocking; a read returns at most maxRead bytes and no more than are ready
// while any are, as pipes and files do.
class FixedStream final : public ByteStream {
 public:
  FixedStream(Bytes data, std::int64_t ready, std::int32_t maxRead)
      : data_(std::move(data)), ready_(ready), maxRead_(maxRead) {}
  std::int64_t available() override {
    // ready_ counts from the start of the stream, so bytes already read come off; past that point
    // the result is 0.
    return std::max<std::int64_t>(0, std::min(ready_, size()) - position_);
  }
  std::int32_t read(std::uint8_t* destination, std::int32_t length) override {
    EXPECT_GT(length, 0);
    if (position_ == size()) return -1;
    std::int64_t n = std::min<std::int64_t>({length, maxRead_, size() - position_});
    // With nothing ready the read still delivers, like a blocking call that has waited. Such bytes
    // come from a stream that reports none available.
    if (available() > 0) n = std::min(n, available());
    std::copy_n(data_.begin() + position_, n, destination);
    position_ += n;
    return static_cast<std::int32_t>(n);
  }
  int readByte() override {
    // Counted before the end check, so that a probe that finds the end counts too.
    ++byteReads;
    return position_ == size() ? -1 : data_[position_++];
  }
  int byteReads = 0;

 private:
  std::int64_t size() const { return static_cast<std::int64_t>(data_.size()); }

  Bytes data_;
  std::int64_t position_ = 0;
  std::int64_t ready_;
  std::int32_t maxRead_;
};

Bytes sequence(std::size_t n) {
  Bytes bytes(n);
  // The pattern repeats only after 256 bytes, so a lost or shifted byte shows.
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  return bytes;
}

TEST(QuorBufferTest, ReadFromFillsAWholeFileBufferWithoutGrowing) {
  const Bytes file = sequence(1000);
  FixedStream stream(file, 1000, 300);
  QuorBuffer buffer(1000);
  const std::uint8_t* data = buffer.storage().data();
  // No read returns more than 300 bytes, so filling 1000 slots takes several. Once full, the
  // buffer asks for a single byte before it grows; that finds the end, and takeAll() can hand over
  // the original array.
  EXPECT_EQ(buffer.readFrom(stream, std::numeric_limits<std::int64_t>::max(), true), 1000);
  EXPECT_EQ(stream.byteReads, 1);  // the probe that found the end
  const Bytes taken = buffer.takeAll();
  EXPECT_EQ(taken.data(), data);
  EXPECT_EQ(taken, file);
}

struct ReadFromCase {
  std::size_t length;
  std::int64_t ready;
  std::int32_t maxRead;
  std::int32_t capacity;
  std::int64_t limit;
  bool blocking;
  std::int64_t expected;
};

TEST(QuorBufferTest, ReadFromStopsAtLimitEndOfStreamOrNothingAvailable) {
  // A limit of 1 << 20 exceeds every stream here, so just the row with 500 ends at its limit. The
  // rows that do not block end when available() turns 0, the others at the end of the stream. In
  // the last row the buffer is full after 1000 bytes, and the byte the probe returns has to be
  // kept.
  const ReadFromCase cases[] = {
      {1000, 0, 100, 52, 1 << 20, true, 1000},      // a pipe: nothing ever reported
      {1000, 0, 100, 0, 1 << 20, true, 1000},
      {1000, 1000, 1000, 52, 1 << 20, true, 1000},  // grows to the reported amount
      {1000, 1000, 7, 16, 500, true, 500},          // limit
      {1000, 0, 100, 52, 1 << 20, false, 0},        // nothing available, not blocking
      {1000, 10, 100, 52, 1 << 20, false, 10},      // what is ready, then stops
      {1000, 100, 100, 52, 1 << 20, false, 100},    // grows to fit what is ready
      {0, 0, 100, 52, 1 << 20, true, 0},
      {1001, 1000, 300, 1000, 1 << 20, true, 1001},  // the probe byte, then growth
  };
  for (const ReadFromCase& c : cases) {
    const Bytes data = sequence(c.length);
    FixedStream stream(data, c.ready, c.maxRead);
    // Start wrapped so that stream reads split at the end of storage.
    QuorBuffer buffer = c.capacity >= 8 ? positionedAt(c.capacity, c.capacity - 5)
                                        : QuorBuffer(c.capacity);
    EXPECT_EQ(buffer.readFrom(stream, c.limit, c.blocking), c.expected) << c.length;
    EXPECT_EQ(buffer.readAll(), Bytes(data.begin(), data.begin() + c.expected)) << c.length;
  }
}

}  // namespace
}  // namespace quor
