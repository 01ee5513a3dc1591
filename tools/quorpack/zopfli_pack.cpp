#include "tools/quorpack/zopfli_pack.h"

#include <zopfli/zopfli.h>

#include <cstdlib>
#include <memory>

#include "formats/packed_stream.h"
#include "tools/quorpack/pack_streams.h"

namespace quor::quorpack {

namespace {

struct FreeDeflateData {
  void operator()(unsigned char* data) const { std::free(data); }
};

}  // namespace

Bytes packStreamWithZopfli(ByteSpan bytes, int iterations) {
  ZopfliOptions options;
  ZopfliInitOptions(&options);
  options.numiterations = iterations;
  unsigned char* data = nullptr;
  std::size_t size = 0;
  ZopfliCompress(&options, ZOPFLI_FORMAT_DEFLATE, bytes.data(), bytes.size(), &data, &size);
  const std::unique_ptr<unsigned char, FreeDeflateData> owner(data);
  Bytes packed = packDeflateData(bytes, ByteSpan(data, size));
  checkInflatesBack(bytes, packed, "zopfli");
  return packed;
}

}  // namespace quor::quorpack
