/*
 * Finds the tag slot in a signed program's certificate table, reads its content, and builds both a
 * slot and the certificate extension that carries a blank one. Reading goes from the file to the
 * table, then through the DER of each signature blob to the extensions of its certificates. The
 * slots' offsets are gathered over the blobs, and only a single slot is parsed. The first
 * malformed element that the walk meets ends it, with the reason passed up through SlotSearch to a
 * Refused result. tagSlotBytes and readTagSlot share one layout, so they must change together.
 */
#include "formats/download_tag.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "formats/der_reader.h"
#include "formats/pe_certificate_table.h"

namespace quor {

namespace {

// 1.2.840.113549.1.7.2, PKCS#7 SignedData.
constexpr std::array<std::uint8_t, 9> kSignedDataOid = {0x2a, 0x86, 0x48, 0x86, 0xf7,
                                                        0x0d, 0x01, 0x07, 0x02};
constexpr std::string_view kEulaKey = "eula";

bool equals(ByteSpan bytes, std::span<const std::uint8_t> expected) {
  return std::equal(bytes.begin(), bytes.end(), expected.begin(), expected.end());
}

DownloadTagRead refused(std::string reason) {
  DownloadTagRead read;
  read.reason = std::move(reason);
  return read;
}

DownloadTagRead withState(DownloadTagRead::State state) {
  DownloadTagRead read;
  read.state = state;
  return read;
}

// The elements inside a constructed one; none when one of them is malformed.
// Each element takes at least two bytes, so the walk ends.
std::optional<std::vector<der::Element>> children(ByteSpan bytes, const der::Element& parent) {
  std::vector<der::Element> found;
  for (std::size_t at = parent.contentOffset(); at < parent.end();) {
    // The parent's end is the limit, so a child that claims more bytes than the parent has left
    // makes the whole list fail, not just that child.
    std::optional<der::Element> child = der::readElement(bytes, at, parent.end());
    if (!child) return std::nullopt;
    found.push_back(*child);
    at = child->end();
  }
  return found;
}

const der::Element* firstWithTag(const std::vector<der::Element>& elements, std::uint8_t tag) {
  auto it = std::find_if(elements.begin(), elements.end(),
                         [tag](const der::Element& e) { return e.tag == tag; });
  return it == elements.end() ? nullptr : &*it;
}

// The slots' offsets (in bytes) below one certificate; refusal reason set
// when the certificate cannot be walked.
struct SlotSearch {
  // Counted from the start of the bytes walked, here the certificate table, not from the start of
  // the file.
  std::vector<std::size_t> slots;
  std::string reason;
};

void findSlotsInExtension(ByteSpan bytes, const der::Element& extension, SlotSearch& search) {
  const auto parts = children(bytes, extension);
  if (!parts || parts->empty() || (*parts)[0].tag != der::kObjectId) {
    search.reason = "a malformed certificate extension";
    return;
  }
  if (!equals((*parts)[0].content(bytes), kTagSlotOid)) return;
  // The value is the last part, not the second, because an optional critical flag may stand
  // between it and the identifier.
  const der::Element& value = parts->back();
  // The slot is an OCTET STRING inside the extension's own OCTET STRING. Its 256 content bytes
  // need the header 04 82 01 00, so they start 4 bytes into the value. The end must match the
  // value's end, so nothing can trail the slot.
  const std::optional<der::Element> slot =
      value.tag == der::kOctetString ? der::readElement(bytes, value.contentOffset(), value.end())
                                     : std::nullopt;
  if (!slot || slot->tag != der::kOctetString || slot->end() != value.end() ||
      slot->length != kTagSlotSize) {
    search.reason = "a tag slot of the wrong form";
    return;
  }
  search.slots.push_back(slot->contentOffset());
}

void findSlotsInCertificate(ByteSpan bytes, const der::Element& certificate, SlotSearch& search) {
  if (certificate.tag != der::kSequence) return;  // another choice of the set: no slot
  const auto parts = children(bytes, certificate);
  if (!parts || parts->empty() || (*parts)[0].tag != der::kSequence) {
    search.reason = "a malformed certificate";
    return;
  }
  const auto fields = children(bytes, (*parts)[0]);
  if (!fields) {
    search.reason = "a malformed certificate";
    return;
  }
  // Extensions sit under an explicit [3], which wraps exactly one SEQUENCE of them. A certificate
  // without this field simply has no slot.
  const der::Element* wrapper = firstWithTag(*fields, der::context(3));
  if (wrapper == nullptr) return;
  const auto list = children(bytes, *wrapper);
  if (!list || list->size() != 1 || (*list)[0].tag != der::kSequence) {
    search.reason = "malformed certificate extensions";
    return;
  }
  const auto extensions = children(bytes, (*list)[0]);
  if (!extensions) {
    search.reason = "malformed certificate extensions";
    return;
  }
  for (const der::Element& extension : *extensions) {
    if (extension.tag != der::kSequence) {
      search.reason = "a malformed certificate extension";
      return;
    }
    findSlotsInExtension(bytes, extension, search);
    if (!search.reason.empty()) return;
  }
}

// The slots of one signature blob (a ContentInfo holding SignedData).
SlotSearch findSlots(ByteSpan bytes, const der::Element& blob) {
  SlotSearch search;
  const auto info = children(bytes, blob);
  if (!info || info->size() != 2 || (*info)[0].tag != der::kObjectId ||
      !equals((*info)[0].content(bytes), kSignedDataOid) || (*info)[1].tag != der::context(0)) {
    search.reason = "the signature is not PKCS#7 signed data";
    return search;
  }
  // This [0] is explicit, so the SignedData SEQUENCE is one more level inside it. The certificate
  // field below is an implicit [0]: its tag replaces that of the set, and its children are the
  // certificates themselves.
  const auto wrapped = children(bytes, (*info)[1]);
  const auto signedData = wrapped && wrapped->size() == 1 && (*wrapped)[0].tag == der::kSequence
                              ? children(bytes, (*wrapped)[0])
                              : std::nullopt;
  if (!signedData) {
    search.reason = "malformed signed data";
    return search;
  }
  const der::Element* certificates = firstWithTag(*signedData, der::context(0));
  if (certificates == nullptr) return search;
  const auto set = children(bytes, *certificates);
  if (!set) {
    search.reason = "a malformed certificate set";
    return search;
  }
  for (const der::Element& certificate : *set) {
    findSlotsInCertificate(bytes, certificate, search);
    if (!search.reason.empty()) return search;
  }
  return search;
}

bool isKeyChar(char c) { return c >= 'a' && c <= 'z'; }

bool isValueChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

}  // namespace

TagText parseTagText(std::string_view text) {
  TagText tag;
  if (text.empty()) {
    tag.reason = "an empty tag";
    return tag;
  }
  // Each pass takes at least one character, so the walk ends.
  for (std::size_t at = 0; at <= text.size();) {
    // With a trailing "&", as in "eula=a1&", at reaches 8, the text's size, and one more pass sees
    // an empty pair and refuses it. Without it, at becomes 8 for a size of 7 and the loop ends.
    std::size_t end = text.find('&', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view pair = text.substr(at, end - at);
    const std::size_t equals = pair.find('=');
    const std::string_view key = pair.substr(0, equals);
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
    if (key.empty() || !std::all_of(key.begin(), key.end(), isKeyChar) ||
        equals == std::string_view::npos || value.empty() ||
        !std::all_of(value.begin(), value.end(), isValueChar)) {
      tag = TagText{};
      tag.reason = "a character outside the tag grammar in \"" + std::string(pair) + "\"";
      return tag;
    }
    if (key != kEulaKey) {
      tag = TagText{};
      tag.reason = "the unknown key \"" + std::string(key) + "\"";
      return tag;
    }
    // An empty value was refused above, so a filled eula means that the key came before.
    if (!tag.eula.empty()) {
      tag = TagText{};
      tag.reason = "a second value for \"eula\"";
      return tag;
    }
    tag.eula = value;
    at = end + 1;
  }
  return tag;
}

// Size and magic are checked first, since the indexing below relies on a full slot. A slot that is
// neither blank nor wholly valid is refused, and the result's text and eula stay empty.
DownloadTagRead readTagSlot(ByteSpan slot) {
  if (slot.size() != kTagSlotSize ||
      !std::equal(kTagMagic.begin(), kTagMagic.end(), slot.begin(),
                  [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; })) {
    return refused("the tag slot does not start with its magic");
  }
  const std::uint8_t version = slot[kTagMagic.size()];
  const std::size_t length = (slot[kTagMagic.size() + 1] << 8) | slot[kTagMagic.size() + 2];
  const auto rest = slot.subspan(kTagMagic.size());
  const bool blank = std::all_of(rest.begin(), rest.end(), [](std::uint8_t b) { return b == 0; });
  // This must come before the version test: a blank slot has version 0, which would be refused as
  // unknown.
  if (blank) return withState(DownloadTagRead::State::Blank);
  if (version != kTagVersion) return refused("unknown tag version " + std::to_string(version));
  if (length > kTagTextCapacity) return refused("tag length " + std::to_string(length) + " too long");
  // The length was checked against the capacity of 245 (256 less the 11 header bytes), so this
  // subspan stays inside the slot; at 245 it is empty.
  const auto after = slot.subspan(kTagHeaderSize + length);
  if (!std::all_of(after.begin(), after.end(), [](std::uint8_t b) { return b == 0; })) {
    return refused("data after the tag's text");
  }
  const auto textBytes = slot.subspan(kTagHeaderSize, length);
  std::string text(textBytes.begin(), textBytes.end());
  TagText parsed = parseTagText(text);
  if (!parsed.reason.empty()) return refused(parsed.reason);
  DownloadTagRead read = withState(DownloadTagRead::State::Tagged);
  read.text = std::move(text);
  read.eula = std::move(parsed.eula);
  return read;
}

DownloadTagRead readDownloadTagFromTable(ByteSpan table, std::uint64_t tableOffset) {
  const SignatureBlobs blobs = readSignatureBlobs(table);
  if (!blobs.reason.empty()) return refused(blobs.reason);
  if (blobs.blobs.empty()) return refused("no PKCS#7 signature in the certificate table");
  std::vector<std::size_t> slots;
  for (const SignatureBlob& blob : blobs.blobs) {
    const std::optional<der::Element> element =
        der::readElement(table, blob.offset, blob.offset + blob.size);
    SlotSearch search = findSlots(table, *element);
    if (!search.reason.empty()) return refused(search.reason);
    slots.insert(slots.end(), search.slots.begin(), search.slots.end());
  }
  if (slots.empty()) return withState(DownloadTagRead::State::NoSlot);
  // One slot is required over all signatures together, because two could hold different tags.
  if (slots.size() > 1) return refused(std::to_string(slots.size()) + " tag slots");
  DownloadTagRead read = readTagSlot(table.subspan(slots[0], kTagSlotSize));
  // Set even when the slot's content was refused, so a caller can still learn where the slot lies.
  read.hasSlot = true;
  read.slotOffset = tableOffset + slots[0];
  return read;
}

DownloadTagRead readDownloadTag(ByteSpan file) {
  const CertificateTableLocation location =
      locateCertificateTable(file.first(std::min(file.size(), kPeHeadBytes)), file.size());
  if (location.state == CertificateTableLocation::State::Unsigned) {
    return withState(DownloadTagRead::State::Unsigned);
  }
  if (location.state == CertificateTableLocation::State::Refused) return refused(location.reason);
  return readDownloadTagFromTable(file.subspan(location.offset, location.size), location.offset);
}

// For "eula=a1" the magic is followed by 01 00 07 and the seven characters. The blank slot keeps
// version 0, because readTagSlot takes a slot as blank only if every byte after the magic is zero.
Bytes tagSlotBytes(std::string_view text) {
  Bytes slot(kTagSlotSize, 0);
  std::copy(kTagMagic.begin(), kTagMagic.end(), slot.begin());
  if (text.empty()) return slot;
  slot[kTagMagic.size()] = kTagVersion;
  slot[kTagMagic.size() + 1] = static_cast<std::uint8_t>(text.size() >> 8);
  slot[kTagMagic.size() + 2] = static_cast<std::uint8_t>(text.size());
  std::copy(text.begin(), text.end(), slot.begin() + kTagHeaderSize);
  return slot;
}

// openssl puts the value into the extension's own OCTET STRING, which gives the nesting
// findSlotsInExtension expects. The 256 bytes become 512 hex digits.
std::string tagSlotExtension() {
  static const char kHex[] = "0123456789ABCDEF";
  std::string hex;
  for (std::uint8_t byte : tagSlotBytes("")) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 15];
  }
  return std::string(kTagSlotOidText) + "=ASN1:FORMAT:HEX,OCTETSTRING:" + hex;
}

}  // namespace quor
