// A small signed-looking PE file for the download-tag readers: real PE32 or
// PE32+ headers, and a certificate table with one PKCS#7 entry whose
// certificate set holds certificates with the given extensions. Only the
// shape is real; nothing is signed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/bytes.h"
#include "formats/der_reader.h"
#include "formats/download_tag.h"

namespace quor::testing {

inline Bytes tlv(std::uint8_t tag, const Bytes& content) {
  Bytes out{tag};
  const std::size_t n = content.size();
  if (n < 0x80) {
    out.push_back(static_cast<std::uint8_t>(n));
  } else if (n < 0x100) {
    out.insert(out.end(), {0x81, static_cast<std::uint8_t>(n)});
  } else {
    out.insert(out.end(), {0x82, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The extension that holds slot (normally kTagSlotSize bytes).
inline Bytes slotExtension(const Bytes& slot) {
  return tlv(der::kSequence,
             cat({tlv(der::kObjectId, Bytes(std::begin(kTagSlotOid), std::end(kTagSlotOid))),
                  tlv(der::kOctetString, tlv(der::kOctetString, slot))}));
}

inline Bytes otherExtension() {
  return tlv(der::kSequence, cat({tlv(der::kObjectId, {0x55, 0x1d, 0x13}),  // basicConstraints
                                  tlv(der::kOctetString, tlv(der::kSequence, {}))}));
}

inline Bytes certificate(const std::vector<Bytes>& extensions) {
  Bytes list;
  for (const Bytes& e : extensions) list = cat({list, e});
  const Bytes tbs = tlv(der::kSequence, cat({tlv(der::context(0), tlv(0x02, {2})), tlv(0x02, {1}),
                                             tlv(der::kSequence, {}), tlv(der::kSequence, {}),
                                             tlv(der::kSequence, {}), tlv(der::kSequence, {}),
                                             tlv(der::kSequence, {}),
                                             tlv(der::context(3), tlv(der::kSequence, list))}));
  return tlv(der::kSequence, cat({tbs, tlv(der::kSequence, {}), tlv(0x03, {0})}));
}

inline Bytes signedData(const std::vector<Bytes>& certificates) {
  Bytes set;
  for (const Bytes& c : certificates) set = cat({set, c});
  const Bytes data = tlv(der::kSequence, cat({tlv(0x02, {1}), tlv(der::kSet, {}),
                                              tlv(der::kSequence, tlv(der::kObjectId, {0x2b})),
                                              tlv(der::context(0), set), tlv(der::kSet, {})}));
  return tlv(der::kSequence,
             cat({tlv(der::kObjectId, {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x02}),
                  tlv(der::context(0), data)}));
}

inline void put32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

struct PeLayout {
  std::size_t optional;  // offset of the optional header
  std::size_t security;  // offset of the security directory entry
};

inline PeLayout peLayout(bool pe32Plus) {
  const std::size_t optional = 0x40 + 4 + 20;
  return {optional, optional + (pe32Plus ? 144u : 128u)};
}

// Headers, 512 bytes of body, then the table: one WIN_CERTIFICATE with blob,
// padded with zeros to 8 bytes (counted in dwLength, as osslsigncode does).
inline Bytes signedPe(bool pe32Plus, const Bytes& blob) {
  const PeLayout layout = peLayout(pe32Plus);
  const std::size_t optionalSize = pe32Plus ? 240 : 224;
  Bytes file(layout.optional + optionalSize + 512, 0);
  file[0] = 'M';
  file[1] = 'Z';
  put32(file, 60, 0x40);
  file[0x40] = 'P';
  file[0x41] = 'E';
  file[0x40 + 4 + 16] = static_cast<std::uint8_t>(optionalSize);
  file[layout.optional] = 0x0B;
  file[layout.optional + 1] = pe32Plus ? 0x02 : 0x01;
  put32(file, layout.optional + (pe32Plus ? 108 : 92), 16);
  file.resize((file.size() + 7) / 8 * 8, 0);
  Bytes entry(8, 0);
  entry.insert(entry.end(), blob.begin(), blob.end());
  entry.resize((entry.size() + 7) / 8 * 8, 0);
  put32(entry, 0, static_cast<std::uint32_t>(entry.size()));
  entry[5] = 0x02;  // revision 0x0200
  entry[6] = 0x02;  // PKCS#7 SignedData
  put32(file, layout.security, static_cast<std::uint32_t>(file.size()));
  put32(file, layout.security + 4, static_cast<std::uint32_t>(entry.size()));
  file.insert(file.end(), entry.begin(), entry.end());
  return file;
}

// A signed file whose extra certificate holds a slot with text ("" blank).
inline Bytes taggedPe(bool pe32Plus, const std::string& text) {
  return signedPe(pe32Plus, signedData({certificate({otherExtension()}),
                                        certificate({otherExtension(),
                                                     slotExtension(tagSlotBytes(text))})}));
}

}  // namespace quor::testing
