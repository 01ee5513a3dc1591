#include "tools/quorpack/zopfli_pack.h"

#include <zopfli/zopfli.h>

#include <cstdlib>
#include <memory>

#include "formats/packed_stream.h"
#include "runtime/failures.h"

namespace quor::quorpack {

namespace {

struct FreeDeflateData {
  void operator()(unsigned char* data) const { std::free(data); }
};

// What the installer would refuse is found here rather than at install time:
// the header's checksums are taken of the input, not of what zopfli made.
void checkInflatesBack(ByteSpan bytes, const Bytes& packed) {
  bool same = false;
  try {
    same = unpackStream(packed, u"packed stream") == Bytes(bytes.begin(), bytes.end());
  } catch (const FormatError&) {
  }
  if (!same) throw AssertionFailure(u"zopfli's deflate data do not inflate to the input");
}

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
  checkInflatesBack(bytes, packed);
  return packed;
}

}  // namespace quor::quorpack
