#include "formats/packed_stream.h"

#include <gtest/gtest.h>

#include <functional>

#include "runtime/text.h"
#include "support/expect_raises.h"

namespace quor {
namespace {

const std::u16string kName = u"archive";

Bytes textBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Compressible but not trivially: repeated phrases with a counter mixed in.
Bytes sample(std::size_t size) {
  Bytes bytes(size);
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1103515245 + 12345;
    bytes[i] = (i % 7 == 0) ? static_cast<std::uint8_t>(state >> 24) : "quorvella"[i % 9];
  }
  return bytes;
}

// Reads in pieces of the given sizes, cycling; what a streamed reader hands out.
Bytes readInPieces(const Bytes& packed, std::vector<std::int32_t> pieces) {
  PackedStreamReader reader(packed, kName);
  Bytes out;
  for (std::size_t i = 0; reader.available() > 0; ++i) {
    Bytes piece(static_cast<std::size_t>(pieces[i % pieces.size()]));
    const std::int32_t got = reader.read(piece.data(), static_cast<std::int32_t>(piece.size()));
    EXPECT_GT(got, 0);
    out.insert(out.end(), piece.begin(), piece.begin() + got);
  }
  EXPECT_EQ(reader.read(nullptr, 1), -1);
  EXPECT_EQ(reader.readByte(), -1);
  return out;
}

std::uint32_t bigEndian32(const Bytes& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 |
         bytes[at + 3];
}

// The deflate data's checksum (bytes 17 to 20) made to match again, so that
// damage behind it reaches the inflating checks.
Bytes resealed(Bytes bytes) {
  const std::uint32_t checksum =
      crc32Of(bytes.data() + kPackedHeaderSize, bytes.size() - kPackedHeaderSize);
  for (int i = 0; i < 4; ++i) bytes[17 + i] = static_cast<std::uint8_t>(checksum >> (24 - 8 * i));
  return bytes;
}

TEST(PackedStreamTest, HeaderLayout) {
  // The check value of CRC-32 is that of "123456789".
  const Bytes packed = packStream(textBytes("123456789"));
  EXPECT_EQ(Bytes(packed.begin(), packed.begin() + 17),
            (Bytes{'Q', 'V', 'P', 'K', 8, 0, 0, 0, 0, 0, 0, 0, 9, 0xcb, 0xf4, 0x39, 0x26}));
  EXPECT_EQ(bigEndian32(packed, 17), crc32Of(packed.data() + 21, packed.size() - 21));
  EXPECT_TRUE(isPackedStream(packed));
  EXPECT_FALSE(isPackedStream(textBytes("QVP")));
  EXPECT_FALSE(isPackedStream(textBytes("\0\0\0\5hello")));
}

// quorpack's deflater is not zlib's: any deflate data go behind the same header.
TEST(PackedStreamTest, WrapsDeflateDataOfAnyDeflater) {
  const Bytes plain = textBytes("abc");
  const Bytes stored = {0x01, 0x03, 0x00, 0xfc, 0xff, 'a', 'b', 'c'};  // one final stored block
  const Bytes packed = packDeflateData(plain, stored);
  EXPECT_EQ(Bytes(packed.begin() + kPackedHeaderSize, packed.end()), stored);
  EXPECT_EQ(unpackStream(packed, kName), plain);

  const Bytes zlibPacked = packStream(plain);
  EXPECT_EQ(packDeflateData(plain, ByteSpan(zlibPacked).subspan(kPackedHeaderSize)), zlibPacked);
}

TEST(PackedStreamTest, RoundTripsWholeAndInAnyPieces) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{70000},
                                 std::size_t{300000}}) {
    SCOPED_TRACE(size);
    const Bytes plain = sample(size);
    const Bytes packed = packStream(plain);
    EXPECT_EQ(packStream(plain), packed) << "the same bytes pack the same";
    if (size > 1000) EXPECT_LT(packed.size(), plain.size() / 2);
    EXPECT_EQ(unpackStream(packed, kName), plain);
    EXPECT_EQ(readInPieces(packed, {1, 7, 4096, 65536}), plain);
    EXPECT_EQ(PackedStreamReader(packed, kName).size(), static_cast<std::int64_t>(size));
    checkPackedStream(packed, kName);
  }
}

Bytes withByte(Bytes bytes, std::size_t at, std::uint8_t value) {
  bytes[at] = value;
  return bytes;
}

// The header's size field (bytes 5 to 12) set to a value.
Bytes withSize(Bytes bytes, std::int64_t size) {
  for (int i = 0; i < 8; ++i) bytes[5 + i] = static_cast<std::uint8_t>(size >> (8 * (7 - i)));
  return bytes;
}

TEST(PackedStreamTest, DamageIsRefusedWithWhatDoesNotMatch) {
  const Bytes plain = sample(5000);
  const Bytes good = packStream(plain);
  Bytes cut = good;
  cut.resize(good.size() / 2);
  Bytes trailing = good;
  trailing.push_back(0);
  Bytes flippedData = good;
  flippedData[good.size() - 3] ^= 0x10;
  // A stored block's length and its complement that do not match.
  const Bytes badBlock = resealed({'Q', 'V', 'P', 'K', 8, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0,
                                   0, 0, 0, 0, 0x01, 0x01, 0x00, 0x00, 0x00, 0x41});
  const std::u16string dataChecksum = u"Damaged archive: the checksum of the deflate data is ";
  const struct {
    const char* what;
    Bytes packed;
    bool cutShort;
    bool foundByCheck;  // before anything is inflated
    std::u16string message;  // or its start
  } cases[] = {
      {"shorter than a header", Bytes(good.begin(), good.begin() + 10), true, true,
       u"Damaged archive: 10 bytes, too few for the header of a packed stream"},
      {"magic", withByte(good, 0, 'q'), false, true, u"Damaged archive: not a packed stream"},
      {"method", withByte(good, 4, 9), false, true, u"Damaged archive: unknown packing method 9"},
      {"negative size", withByte(good, 5, 0x80), false, true,
       u"Damaged archive: the header gives the size -9223372036854770808"},
      {"the data's checksum", withByte(good, 20, good[20] ^ 1), false, true, dataChecksum},
      {"cut inside the data", cut, false, true, dataChecksum},
      {"a byte after the data", trailing, false, true, dataChecksum},
      {"flip in the data", flippedData, false, true, dataChecksum},
      {"size one more", withSize(good, 5001), false, false,
       u"Damaged archive: the deflate data end after 5000 of the 5001 bytes the header gives"},
      {"size one less", withSize(good, 4999), false, false,
       u"Damaged archive: the deflate data hold more than the 4999 bytes the header gives"},
      {"size far more", withSize(good, std::int64_t{1} << 40), false, false,
       u"Damaged archive: the deflate data end after 5000 of the 1099511627776 bytes the "
       u"header gives"},
      {"zero size, data behind", withSize(good, 0), false, true,
       u"Damaged archive: the deflate data hold more than the 0 bytes the header gives"},
      {"the unpacked bytes' checksum", withByte(good, 16, good[16] ^ 1), false, false,
       u"Damaged archive: the checksum of the unpacked bytes is "},
      {"resealed: cut inside the data", resealed(cut), true, false,
       u"Damaged archive: the deflate data are cut short after "},
      {"resealed: a byte after the data", resealed(trailing), false, false,
       u"Damaged archive: 1 bytes follow the deflate data"},
      {"resealed: invalid block", badBlock, false, false,
       u"Damaged archive: the deflate data are not valid (invalid stored block lengths)"},
      {"resealed: flip in the data", resealed(flippedData), false, false, u"Damaged archive: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::function<void()>> readers = {[&] { unpackStream(c.packed, kName); },
                                                  [&] { readInPieces(c.packed, {100}); }};
    if (c.foundByCheck) readers.push_back([&] { checkPackedStream(c.packed, kName); });
    for (const auto& read : readers) {
      try {
        read();
        ADD_FAILURE() << "not refused";
      } catch (const FormatError& failure) {
        EXPECT_EQ(dynamic_cast<const EndOfDataError*>(&failure) != nullptr, c.cutShort);
        EXPECT_EQ(testing::utf8(failure.message().substr(0, c.message.size())),
                  testing::utf8(c.message));
      }
    }
    if (!c.foundByCheck) checkPackedStream(c.packed, kName);
  }
}

TEST(PackedStreamTest, ChecksumsNameBothValues) {
  Bytes packed = packStream(textBytes("123456789"));
  packed[16] ^= 0x01;
  EXPECT_RAISES(unpackStream(packed, kName), FormatError,
                u"Damaged archive: the checksum of the unpacked bytes is cbf43926, the header "
                u"gives cbf43927");
  packed[16] ^= 0x01;
  const std::uint32_t data = bigEndian32(packed, 17);
  packed[20] ^= 0x01;
  EXPECT_RAISES(unpackStream(packed, u"setup table"), FormatError,
                u"Damaged setup table: the checksum of the deflate data is " + hex32(data) +
                    u", the header gives " + hex32(data ^ 1));
}

TEST(PackedStreamTest, EveryTruncatedPrefixIsRefused) {
  const Bytes packed = packStream(sample(3000));
  for (std::size_t length = 0; length < packed.size(); ++length) {
    EXPECT_THROW(unpackStream(Bytes(packed.begin(), packed.begin() + length), kName), FormatError)
        << length;
  }
}

// A streamed reader hands out nothing of the read that reaches the end when
// the end does not match: the last record is never written from it.
TEST(PackedStreamTest, TheReadThatReachesADamagedEndRaises) {
  Bytes packed = packStream(sample(4000));
  packed[14] ^= 0x01;  // the unpacked bytes' checksum
  PackedStreamReader reader(packed, kName);
  Bytes piece(1000);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(reader.read(piece.data(), 1000), 1000);
  EXPECT_THROW(reader.read(piece.data(), 1000), FormatError);
}

}  // namespace
}  // namespace quor
