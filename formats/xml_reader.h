// The system's non-validating XML reader: pulls UTF-16 units from a
// CharSource and returns the document's one top-level XmlNode, which the
// caller owns. Every failure is a FormatError with a location text.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "formats/char_source.h"
#include "formats/xml_node.h"

namespace quor {

class QuorBuffer;

// Bounds that keep a hostile document from exhausting the stack or memory.
inline constexpr int kMaxXmlElementDepth = 256;
inline constexpr int kMaxXmlEntityDepth = 32;
// Replacement text expanded per document, counted once per expansion.
inline constexpr std::size_t kMaxXmlEntityExpansion = std::size_t(1) << 18;
// Expansions per document: each one costs a reader, so short entities
// referring to each other would otherwise stay under the text bound for long.
inline constexpr std::size_t kMaxXmlEntityExpansions = std::size_t(1) << 13;

// The buffer's bytes through the autodetecting decoder; an encoding
// declaration switches the decoder while it can still switch.
std::unique_ptr<XmlNode> parseXml(QuorBuffer& buffer);
std::unique_ptr<XmlNode> parseXmlString(std::u16string_view text);
// Over any character source; the source is read from but stays the caller's.
std::unique_ptr<XmlNode> parseXmlSource(CharSource& source);

}  // namespace quor
