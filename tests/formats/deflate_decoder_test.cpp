#include "formats/deflate_decoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>
#include <string>

namespace quor {
namespace {

// Data of the shapes that reach each path of the decoder: literals, long
// and short matches, runs of one byte, matches up to the window's far end.
Bytes sample(int kind, std::size_t size) {
  Bytes bytes(size);
  std::uint32_t state = 2463534242u + static_cast<std::uint32_t>(kind);
  const auto next = [&] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  for (std::size_t i = 0; i < size; ++i) {
    switch (kind) {
      case 0:  // noise: stored blocks or literals only
        bytes[i] = static_cast<std::uint8_t>(next());
        break;
      case 1:  // text with a counter mixed in
        bytes[i] = (i % 7 == 0) ? static_cast<std::uint8_t>(next() >> 24) : "quorvella "[i % 10];
        break;
      case 2:  // runs of one byte and short periods (distances below a word)
        bytes[i] = static_cast<std::uint8_t>((i / 300) % 3 == 0 ? 'a' : "xyzw123"[i % (1 + (i / 300) % 7)]);
        break;
      default:  // a noise block repeated 31 KiB later, and a little noise
        bytes[i] = i >= 31 * 1024 && next() % 64 != 0 ? bytes[i - 31 * 1024]
                                                        : static_cast<std::uint8_t>(next());
        break;
    }
  }
  return bytes;
}

struct Deflater {
  int level;
  int strategy;
  int memLevel;
};

Bytes deflated(const Bytes& bytes, Deflater how) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, how.level, Z_DEFLATED, -15, how.memLevel, how.strategy), Z_OK);
  Bytes out(deflateBound(&z, static_cast<uLong>(bytes.size())) + 16);
  z.next_in = const_cast<Bytef*>(bytes.data());
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// zlib's verdict on raw deflate data: the bytes, or nothing when damaged.
std::optional<Bytes> zlibInflated(const Bytes& data) {
  z_stream z{};
  inflateInit2(&z, -15);
  Bytes out;
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  int result = Z_OK;
  while (result == Z_OK) {
    std::uint8_t piece[4096];
    z.next_out = piece;
    z.avail_out = sizeof piece;
    result = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), piece, piece + (sizeof piece - z.avail_out));
    if (result == Z_OK && z.avail_in == 0 && z.avail_out != 0) result = Z_BUF_ERROR;
  }
  inflateEnd(&z);
  if (result != Z_STREAM_END) return std::nullopt;
  return out;
}

struct Decoded {
  std::optional<Bytes> bytes;  // nothing when damaged
  std::string damage;
  std::int64_t after = 0;
};

Decoded decodedInPieces(const Bytes& data, std::size_t piece) {
  SpanSource source(data);
  DeflateDecoder decoder(source, 0);
  Decoded result;
  Bytes out;
  try {
    Bytes buffer(piece);
    while (const std::size_t got = decoder.read(buffer.data(), buffer.size())) {
      out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
    }
  } catch (const DeflateDamage& damage) {
    result.damage = std::string(damage.cutShort ? "cut: " : "invalid: ") + damage.reason;
    return result;
  }
  EXPECT_TRUE(decoder.ended());
  result.after = decoder.bytesAfter();
  result.bytes = out;
  return result;
}

TEST(DeflateDecoderTest, GivesWhatZlibDeflatedInAnyPieces) {
  const Deflater deflaters[] = {{0, Z_DEFAULT_STRATEGY, 8}, {1, Z_DEFAULT_STRATEGY, 8},
                                {9, Z_DEFAULT_STRATEGY, 9}, {6, Z_FIXED, 8},
                                {6, Z_HUFFMAN_ONLY, 8},     {6, Z_RLE, 8},
                                {9, Z_DEFAULT_STRATEGY, 1}};
  const std::size_t sizes[] = {0, 1, 258, 70000, 300000};
  for (int kind = 0; kind < 4; ++kind) {
    for (const std::size_t size : sizes) {
      const Bytes bytes = sample(kind, size);
      for (const Deflater& how : deflaters) {
        Bytes data = deflated(bytes, how);
        data.insert(data.end(), {1, 2, 3});  // what follows is left unread
        for (const std::size_t piece : {std::size_t{1}, std::size_t{4093}, std::size_t{1} << 20}) {
          if (piece == 1 && size > 70000) continue;
          SCOPED_TRACE("kind " + std::to_string(kind) + ", size " + std::to_string(size) +
                       ", level " + std::to_string(how.level) + ", strategy " +
                       std::to_string(how.strategy) + ", piece " + std::to_string(piece));
          const Decoded decoded = decodedInPieces(data, piece);
          ASSERT_TRUE(decoded.bytes) << decoded.damage;
          EXPECT_TRUE(*decoded.bytes == bytes);
          EXPECT_EQ(decoded.after, 3);
        }
      }
    }
  }
}

TEST(DeflateDecoderTest, ARewoundStateGivesTheSameBytesAgain) {
  const Bytes bytes = sample(3, 400000);
  const Bytes data = deflated(bytes, {6, Z_DEFAULT_STRATEGY, 8});
  SpanSource source(data);
  DeflateDecoder decoder(source, 0);
  Bytes head(150001);
  ASSERT_EQ(decoder.read(head.data(), head.size()), head.size());
  const DeflateDecoder::State mark = decoder.state();
  Bytes first(bytes.size() - head.size());
  ASSERT_EQ(decoder.read(first.data(), 77777), 77777u);
  decoder.rewind(mark);
  ASSERT_EQ(decoder.read(first.data(), first.size()), first.size());
  EXPECT_TRUE(Bytes(bytes.begin() + 150001, bytes.end()) == first);
  EXPECT_EQ(decoder.read(first.data(), 1), 0u);
}

// Every damage zlib refuses is refused, every stream it accepts gives its
// bytes: single-byte changes and cuts of streams of each block kind.
TEST(DeflateDecoderTest, AgreesWithZlibOnDamagedData) {
  const Deflater deflaters[] = {{0, Z_DEFAULT_STRATEGY, 8}, {6, Z_FIXED, 8}, {9, Z_DEFAULT_STRATEGY, 9}};
  std::uint32_t state = 7;
  int refused = 0;
  for (int kind = 1; kind < 4; ++kind) {
    for (const Deflater& how : deflaters) {
      const Bytes data = deflated(sample(kind, 3000), how);
      for (std::size_t cut = 0; cut < data.size(); cut += 1 + cut / 8) {
        const Bytes prefix(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(decodedInPieces(prefix, 4096).damage.rfind("cut: ", 0), 0u) << cut;
      }
      for (int trial = 0; trial < 400; ++trial) {
        Bytes changed = data;
        state = state * 1103515245 + 12345;
        const std::size_t at = (state >> 8) % std::min<std::size_t>(changed.size(), 200 + trial * 8);
        changed[at] ^= static_cast<std::uint8_t>(1u << (state >> 28) % 8 | (trial % 3 == 0 ? state >> 16 : 0));
        const std::optional<Bytes> expected = zlibInflated(changed);
        const Decoded decoded = decodedInPieces(changed, 1000);
        SCOPED_TRACE("kind " + std::to_string(kind) + ", level " + std::to_string(how.level) +
                     ", byte " + std::to_string(at));
        ASSERT_EQ(decoded.bytes.has_value(), expected.has_value()) << decoded.damage;
        if (expected) EXPECT_TRUE(*decoded.bytes == *expected);
        refused += !expected;
      }
    }
  }
  EXPECT_GT(refused, 100);
}

TEST(DeflateDecoderTest, NamesTheFaultAsZlibDoes) {
  struct Case {
    Bytes data;
    std::string damage;
  };
  const Case cases[] = {
      {{0x07}, "invalid: invalid block type"},
      {{0x01, 0x05, 0x00, 0xfa, 0xfe}, "invalid: invalid stored block lengths"},
      {{0x01, 0x05, 0x00, 0xfa}, "cut: cut short"},
      {{0x01, 0x05, 0x00, 0xfa, 0xff, 'a', 'b'}, "cut: cut short"},
      // fixed codes: a match 1 back before any literal
      {{0x03, 0x02, 0x00}, "invalid: invalid distance too far back"},
      // dynamic: 30 distance codes and more than 286 literal codes
      {{0xfd, 0xff, 0xff}, "invalid: too many length or distance symbols"},
      {{}, "cut: cut short"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decodedInPieces(c.data, 64).damage, c.damage);
    EXPECT_FALSE(zlibInflated(c.data).has_value());
  }
}

}  // namespace
}  // namespace quor
