#include <zlib.h>

#include <new>

#include "formats/packed_stream.h"
#include "runtime/failures.h"
#include "runtime/text.h"

namespace quor {

namespace {

void putBigEndian(Bytes& out, std::uint64_t value, int count) {
  for (int i = count - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

Bytes packStream(ByteSpan bytes) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, kPackedWindowBits, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::bad_alloc();
  }
  Bytes out(kPackedMagic, kPackedMagic + sizeof kPackedMagic);
  out.push_back(kPackedMethodDeflate);
  putBigEndian(out, bytes.size(), 8);
  putBigEndian(out, crc32Of(bytes.data(), bytes.size()), 4);
  putBigEndian(out, 0, 4);  // the deflate data's checksum, once they are there
  out.resize(kPackedHeaderSize + deflateBound(&z, static_cast<uLong>(bytes.size())));
  z.next_in = const_cast<Bytef*>(bytes.data());
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = out.data() + kPackedHeaderSize;
  z.avail_out = static_cast<uInt>(out.size() - kPackedHeaderSize);
  const int result = deflate(&z, Z_FINISH);
  const std::size_t packedSize = kPackedHeaderSize + z.total_out;
  deflateEnd(&z);
  if (result != Z_STREAM_END) throw AssertionFailure(u"Deflate ended with " + decimal(result));
  out.resize(packedSize);
  const std::uint32_t deflatedChecksum =
      crc32Of(out.data() + kPackedHeaderSize, packedSize - kPackedHeaderSize);
  for (int i = 0; i < 4; ++i) out[17 + i] = static_cast<std::uint8_t>(deflatedChecksum >> (24 - 8 * i));
  return out;
}

}  // namespace quor
