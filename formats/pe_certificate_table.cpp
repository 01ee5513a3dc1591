#include "formats/pe_certificate_table.h"

#include "formats/der_reader.h"

namespace quor {

namespace {

constexpr std::uint16_t kPe32 = 0x10B;
constexpr std::uint16_t kPe32Plus = 0x20B;
constexpr std::size_t kCoffHeaderSize = 20;
constexpr std::uint32_t kSecurityEntry = 4;
constexpr std::uint16_t kCertificateRevision = 0x0200;
constexpr std::uint16_t kPkcsSignedData = 2;
// Far above any real signature with its chain and time stamps.
constexpr std::uint32_t kMaxTableSize = 1 << 20;

std::uint16_t u16(ByteSpan bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::uint32_t u32(ByteSpan bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
         (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

CertificateTableLocation refused(std::string reason) {
  CertificateTableLocation location;
  location.reason = std::move(reason);
  return location;
}

// Where the optional header's fields of each layout lie.
struct OptionalHeaderLayout {
  std::size_t rvaCount;
  std::size_t directories;
};

std::optional<OptionalHeaderLayout> layoutFor(std::uint16_t magic) {
  if (magic == kPe32) return OptionalHeaderLayout{92, 96};
  if (magic == kPe32Plus) return OptionalHeaderLayout{108, 112};
  return std::nullopt;
}

}  // namespace

CertificateTableLocation locateCertificateTable(ByteSpan head, std::uint64_t fileSize) {
  if (head.size() > fileSize) return refused("the head is longer than the file");
  if (head.size() < 64 || head[0] != 'M' || head[1] != 'Z') return refused("no MZ header");
  const std::size_t pe = u32(head, 60);
  if (pe > head.size() || head.size() - pe < 4 + kCoffHeaderSize) {
    return refused("the PE header lies outside the file's first bytes");
  }
  if (head[pe] != 'P' || head[pe + 1] != 'E' || head[pe + 2] != 0 || head[pe + 3] != 0) {
    return refused("no PE signature");
  }
  const std::size_t optionalSize = u16(head, pe + 4 + 16);
  const std::size_t optional = pe + 4 + kCoffHeaderSize;
  if (optionalSize < 2 || head.size() - optional < optionalSize) {
    return refused("the optional header lies outside the file's first bytes");
  }
  const std::optional<OptionalHeaderLayout> layout = layoutFor(u16(head, optional));
  if (!layout) return refused("unknown optional header magic");
  const std::size_t entry = layout->directories + 8 * kSecurityEntry;
  if (optionalSize < entry + 8 || u32(head, optional + layout->rvaCount) <= kSecurityEntry) {
    return refused("the headers have no security directory entry");
  }
  CertificateTableLocation location;
  location.headers = {optional + 64, optional + entry};
  location.offset = u32(head, optional + entry);
  location.size = u32(head, optional + entry + 4);
  if (location.offset == 0 && location.size == 0) {
    location.state = CertificateTableLocation::State::Unsigned;
    return location;
  }
  if (location.size < 8 || location.size > kMaxTableSize) {
    return refused("certificate table size " + std::to_string(location.size) + " out of range");
  }
  if (location.offset % 8 != 0) return refused("the certificate table is not 8-byte aligned");
  if (location.offset < optional + optionalSize || location.offset > fileSize ||
      fileSize - location.offset != location.size) {
    return refused("the certificate table does not end at the end of the file");
  }
  location.state = CertificateTableLocation::State::Found;
  return location;
}

SignatureBlobs readSignatureBlobs(ByteSpan table) {
  SignatureBlobs result;
  std::size_t at = 0;
  // Each entry takes at least 8 bytes, so the walk ends.
  while (at < table.size()) {
    if (table.size() - at < 8) {
      result.reason = "a certificate entry header runs past the table";
      return result;
    }
    const std::uint32_t length = u32(table, at);
    if (length < 8 || length > table.size() - at) {
      result.reason = "certificate entry length " + std::to_string(length) + " out of range";
      return result;
    }
    if (u16(table, at + 4) == kCertificateRevision && u16(table, at + 6) == kPkcsSignedData) {
      const std::size_t blob = at + 8;
      const std::size_t entryEnd = at + length;
      const std::optional<der::Element> element = der::readElement(table, blob, entryEnd);
      if (!element || element->tag != der::kSequence) {
        result.reason = "the signature is not one DER element";
        return result;
      }
      const std::size_t padding = entryEnd - element->end();
      bool zeros = padding < 8;
      for (std::size_t i = element->end(); zeros && i < entryEnd; ++i) zeros = table[i] == 0;
      if (!zeros) {
        result.reason = "data after the signature in its certificate entry";
        return result;
      }
      result.blobs.push_back({blob, element->end() - blob, padding});
    }
    const std::size_t rounded = (static_cast<std::size_t>(length) + 7) / 8 * 8;
    if (rounded > table.size() - at) {
      result.reason = "the certificate entries do not add up to the table's size";
      return result;
    }
    at += rounded;
  }
  return result;
}

std::uint32_t peChecksum(ByteSpan file, std::size_t checksumOffset) {
  std::uint64_t sum = 0;
  for (std::size_t at = 0; at < file.size(); at += 2) {
    if (at >= checksumOffset && at < checksumOffset + 4) continue;
    std::uint32_t word = file[at];
    if (at + 1 < file.size()) word |= static_cast<std::uint32_t>(file[at + 1]) << 8;
    sum += word;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint32_t>(sum + file.size());
}

}  // namespace quor
