// The deflate decoder against zlib's inflate over arbitrary raw deflate
// data: both accept the same data with the same bytes and the same number
// of bytes left after them, or both refuse them.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <optional>

#include "formats/deflate_decoder.h"

namespace {

constexpr std::size_t kMostOutput = 4 << 20;

struct Verdict {
  std::optional<quor::Bytes> bytes;
  std::int64_t after = 0;
};

Verdict zlibVerdict(const std::uint8_t* data, std::size_t size) {
  z_stream z{};
  inflateInit2(&z, -15);
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  quor::Bytes out;
  int result = Z_OK;
  while (result == Z_OK && out.size() <= kMostOutput) {
    std::uint8_t piece[65536];
    z.next_out = piece;
    z.avail_out = sizeof piece;
    result = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), piece, piece + (sizeof piece - z.avail_out));
  }
  Verdict verdict;
  verdict.after = z.avail_in;
  inflateEnd(&z);
  if (result == Z_STREAM_END) verdict.bytes = out;
  return verdict;
}

Verdict decoderVerdict(const std::uint8_t* data, std::size_t size, std::size_t piece) {
  quor::SpanSource source(quor::ByteSpan(data, size));
  quor::DeflateDecoder decoder(source, 0);
  quor::Bytes out;
  Verdict verdict;
  try {
    quor::Bytes buffer(piece);
    while (out.size() <= kMostOutput) {
      const std::size_t got = decoder.read(buffer.data(), buffer.size());
      if (got == 0) break;
      out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
    }
  } catch (const quor::DeflateDamage&) {
    return verdict;
  }
  if (!decoder.ended()) return verdict;
  verdict.after = decoder.bytesAfter();
  verdict.bytes = out;
  return verdict;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Verdict expected = zlibVerdict(data, size);
  if (expected.bytes && expected.bytes->size() > kMostOutput) return 0;
  for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{777}}) {
    const Verdict got = decoderVerdict(data, size, piece);
    if (got.bytes.has_value() != expected.bytes.has_value()) std::abort();
    if (got.bytes && (*got.bytes != *expected.bytes || got.after != expected.after)) std::abort();
  }
  return 0;
}
