#include "tools/quorpack/pack_streams.h"

#include <libdeflate.h>

#include <memory>
#include <new>
#include <string>

#include "formats/charsets.h"
#include "formats/packed_stream.h"
#include "runtime/failures.h"
#include "tools/quorpack/zopfli_pack.h"

namespace quor::quorpack {

namespace {

struct FreeCompressor {
  void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

}  // namespace

void checkInflatesBack(ByteSpan bytes, const Bytes& packed, const char* deflater) {
  bool same = false;
  try {
    same = unpackStream(packed, u"packed stream") == Bytes(bytes.begin(), bytes.end());
  } catch (const FormatError&) {
  }
  if (!same) {
    throw AssertionFailure(decodeUtf8(std::string(deflater)) +
                           u"'s deflate data do not inflate to the input");
  }
}

Bytes packStreamWithLibdeflate(ByteSpan bytes, int level) {
  const std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor(
      libdeflate_alloc_compressor(level));
  if (!compressor) throw std::bad_alloc();
  Bytes data(libdeflate_deflate_compress_bound(compressor.get(), bytes.size()));
  const std::size_t size = libdeflate_deflate_compress(compressor.get(), bytes.data(), bytes.size(),
                                                       data.data(), data.size());
  if (size == 0) throw AssertionFailure(u"libdeflate found no room for its deflate data");
  data.resize(size);
  Bytes packed = packDeflateData(bytes, data);
  checkInflatesBack(bytes, packed, "libdeflate");
  return packed;
}

Bytes packStreamWith(Deflater deflater, ByteSpan bytes) {
  return deflater == Deflater::Zopfli ? packStreamWithZopfli(bytes) : packStreamWithLibdeflate(bytes);
}

}  // namespace quor::quorpack
