// The attribute-certificate table of a PE file (PE32 and PE32+): found
// through the headers' security directory entry, every offset and size
// checked against the file. Pure: bytes in, a location or a reason out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/bytes.h"

namespace quor {

// How much of the file's start locateCertificateTable needs: headers that
// do not fit are refused.
inline constexpr std::size_t kPeHeadBytes = 4096;

// Fields the Authenticode digest leaves out, as file offsets.
struct PeHeaderOffsets {
  std::size_t checksum = 0;           // the optional header's CheckSum (u32)
  std::size_t securityDirectory = 0;  // data directory 4: file offset, size (u32 each)
};

struct CertificateTableLocation {
  enum class State { Unsigned, Found, Refused };
  State state = State::Refused;
  PeHeaderOffsets headers;
  std::uint64_t offset = 0;  // of the table in the file
  std::uint32_t size = 0;
  std::string reason;  // Refused: why
};

// From the first bytes of a file (kPeHeadBytes or the whole file, whichever
// is shorter) and its full size. An empty security entry is Unsigned; a
// table that does not start on an 8-byte boundary or does not end exactly
// at the end of the file is Refused.
CertificateTableLocation locateCertificateTable(ByteSpan head, std::uint64_t fileSize);

// One WIN_CERTIFICATE entry of type PKCS#7 SignedData: where its DER blob
// lies inside the table, and the bytes after it that pad the entry.
struct SignatureBlob {
  std::size_t offset = 0;  // in the table
  std::size_t size = 0;    // of the DER element
  std::size_t padding = 0;
};

struct SignatureBlobs {
  std::vector<SignatureBlob> blobs;
  std::string reason;  // not empty: the table is refused
};

// The table's entries, each dwLength (padding counted or not) rounded up to
// 8 bytes, must add up to the table's size. A blob must be one DER element
// followed by fewer than 8 zero bytes: data after it makes stricter Windows
// settings treat the file as unsigned. Other certificate types are passed.
SignatureBlobs readSignatureBlobs(ByteSpan table);

// The PE checksum of a whole file, the CheckSum field (at an even offset)
// counted as zero.
std::uint32_t peChecksum(ByteSpan file, std::size_t checksumOffset);

}  // namespace quor
