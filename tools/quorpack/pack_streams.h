// The deflaters quorpack packs with. libdeflate at its best level is the
// default: seconds for a payload of tens of megabytes and smaller than
// zlib's best; zopfli, minutes there, is the release engineer's choice
// (--zopfli) when every byte of the download counts.
#pragma once

#include "formats/bytes.h"

namespace quor::quorpack {

enum class Deflater { Libdeflate, Zopfli };

// libdeflate's best level: its near-optimal parser.
inline constexpr int kLibdeflateLevel = 12;

// The packed form of the bytes; the same bytes give the same stream.
// AssertionFailure when the deflate data do not inflate back to the bytes
// (the installer's inflate would refuse them).
Bytes packStreamWith(Deflater deflater, ByteSpan bytes);
Bytes packStreamWithLibdeflate(ByteSpan bytes, int level = kLibdeflateLevel);

// The check both deflaters make: the header's checksums are taken of the
// input, not of what the deflater made.
void checkInflatesBack(ByteSpan bytes, const Bytes& packed, const char* deflater);

}  // namespace quor::quorpack
