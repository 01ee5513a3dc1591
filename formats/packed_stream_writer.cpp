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

Bytes deflateAtBestLevel(ByteSpan bytes) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, kPackedWindowBits, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::bad_alloc();
  }
  Bytes out(deflateBound(&z, static_cast<uLong>(bytes.size())));
  z.next_in = const_cast<Bytef*>(bytes.data());
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (result != Z_STREAM_END) throw AssertionFailure(u"Deflate ended with " + decimal(result));
  return out;
}

}  // namespace

Bytes packDeflateData(ByteSpan bytes, ByteSpan deflateData) {
  Bytes out(kPackedMagic, kPackedMagic + sizeof kPackedMagic);
  out.reserve(kPackedHeaderSize + deflateData.size());
  out.push_back(kPackedMethodDeflate);
  putBigEndian(out, bytes.size(), 8);
  putBigEndian(out, crc32Of(bytes.data(), bytes.size()), 4);
  putBigEndian(out, crc32Of(deflateData.data(), deflateData.size()), 4);
  out.insert(out.end(), deflateData.begin(), deflateData.end());
  return out;
}

Bytes packStream(ByteSpan bytes) { return packDeflateData(bytes, deflateAtBestLevel(bytes)); }

}  // namespace quor
