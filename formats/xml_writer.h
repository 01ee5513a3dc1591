// XmlWriter: turns an XmlNode tree back into text, in the indented text form
// (sorted attributes, wrapped at column 80) or the one-line form.
#pragma once

#include <string>
#include <string_view>

#include "formats/xml_node.h"

namespace quor {

struct XmlWriterOptions {
  bool indent = true;
  bool sortAttributes = true;
  bool unquotedWhenSafe = false;
  bool shortEndTags = false;
};

// Appends node rendered at the given indent to out, untrimmed.
void writeXml(std::u16string& out, const XmlNode& node, const XmlWriterOptions& options,
              int indent = 0);

// The text form, trimmed of characters up to U+0020 at both ends; this is a
// node's string conversion.
std::u16string toXmlText(const XmlNode& node);
// The same rendering without trimming, appended to out.
void appendXmlText(std::u16string& out, const XmlNode& node);
// One line, bare values where safe, "</>" end tags; not trimmed.
std::u16string toCompactXml(const XmlNode& node);

// Escapes '&', the characters of specials and non-printable characters above
// U+007E, by code point (a surrogate pair is one character).
std::u16string escapeXmlText(std::u16string_view text, std::u16string_view specials);
void appendEscapedXmlText(std::u16string& out, std::u16string_view text,
                          std::u16string_view specials);

// value in double quotes or apostrophes, escaped where needed, as the text
// form writes an attribute value.
void appendQuotedAttributeValue(std::u16string& out, std::u16string_view value);

bool isPrintableChar(char32_t c);

}  // namespace quor
