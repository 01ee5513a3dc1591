// The download tag: a short "key=value" text that the download server
// writes into a fixed-size slot inside a signed program's signature (an
// extension of an extra certificate in the signature's certificate set,
// which the Authenticode digest does not cover), so that each download can
// name the agreement its user accepted on the page without being signed
// again. Nothing protects the tag: anyone can tag a copy, so it may only
// pick among values the signed program already holds.
//
// Slot: kTagMagic, a version byte, the text's length (u16, big-endian), the
// ASCII text, zeros to kTagSlotSize. A blank slot is the magic and zeros.
// Text: pairs "key=value" joined by "&"; the one key is "eula", whose value
// is an agreement id of letters, digits, ".", "-" and "_".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/bytes.h"

namespace quor {

inline constexpr std::size_t kTagSlotSize = 256;
inline constexpr std::string_view kTagMagic = "QuorvTag";
inline constexpr std::uint8_t kTagVersion = 1;
inline constexpr std::size_t kTagHeaderSize = kTagMagic.size() + 1 + 2;
inline constexpr std::size_t kTagTextCapacity = kTagSlotSize - kTagHeaderSize;
// The slot extension's identifier (DER content of the OBJECT IDENTIFIER):
// 2.25, the arc of UUID-derived identifiers, which need no registration.
inline constexpr std::string_view kTagSlotOidText = "2.25.203337916171326813803155741285380990609";
inline constexpr std::uint8_t kTagSlotOid[] = {0x69, 0x82, 0xb1, 0xf9, 0xba, 0xd2, 0xbb,
                                               0xdd, 0xf2, 0xb9, 0x83, 0x83, 0x82, 0xc9,
                                               0x83, 0xac, 0xb6, 0xac, 0xcd, 0x11};

struct DownloadTagRead {
  enum class State {
    Unsigned,  // no signature at all
    NoSlot,    // signed, without a slot
    Blank,     // a slot, not tagged
    Tagged,
    Refused,   // something is wrong: reason says what
  };
  State state = State::Refused;
  bool hasSlot = false;
  std::uint64_t slotOffset = 0;  // in the file, when hasSlot
  std::string text;              // Tagged: as stored
  std::string eula;              // Tagged
  std::string reason;            // Refused
};

// A whole file.
DownloadTagRead readDownloadTag(ByteSpan file);
// The certificate table alone, tableOffset being where it lies in the file
// (see formats/pe_certificate_table.h for finding it).
DownloadTagRead readDownloadTagFromTable(ByteSpan table, std::uint64_t tableOffset);
// The kTagSlotSize bytes of a slot.
DownloadTagRead readTagSlot(ByteSpan slot);

struct TagText {
  std::string eula;
  std::string reason;  // not empty: refused
};
// An unknown key, a second value, an empty value or a character outside the
// grammar refuses the whole text.
TagText parseTagText(std::string_view text);

// The slot holding text, which parseTagText accepts and which fits
// kTagTextCapacity; an empty text gives the blank slot.
Bytes tagSlotBytes(std::string_view text);

// The extension that makes a certificate a blank slot, as openssl's
// -addext takes it: "OID=ASN1:FORMAT:HEX,OCTETSTRING:...".
std::string tagSlotExtension();

}  // namespace quor
