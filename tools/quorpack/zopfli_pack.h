// The packed streams of quorpack --zopfli: zopfli's deflate data, 4%
// (demo payload) to 9% (table) smaller than zlib's best, read by the
// installer's plain inflate. Only this native tool links zopfli; the
// Windows trees keep packStream.
#pragma once

#include "formats/bytes.h"

namespace quor::quorpack {

// zopfli's passes over each block: at 15, its default, the demo payload
// (1 MiB) packs in about 4 s; 5 save 1.6 s for 111 bytes more, and 30 find
// nothing smaller.
inline constexpr int kZopfliIterations = 15;

// The packed form of the bytes; the same bytes give the same stream. Raises
// AssertionFailure when the deflate data do not inflate back to the bytes.
Bytes packStreamWithZopfli(ByteSpan bytes, int iterations = kZopfliIterations);

}  // namespace quor::quorpack
