// Settings read from XML attributes with a default: a bad value is logged
// (or, for longs, passed over) and the default returned; only failures of the
// format family are absorbed.
#pragma once

#include <cstdint>
#include <string_view>

#include "formats/xml_node.h"

namespace quor {

// Default when node is null or lacks the attribute; a bad value is logged with
// its failure at PROBLEM under "ParseMisc".
bool getBooleanKey(const XmlNode* node, std::u16string_view name, bool fallback);
// These three log a bad value as one located line at flagged WARNING under
// "ParseMisc"; getLongAttribute logs nothing.
bool getBooleanAttribute(const XmlNode* node, std::u16string_view name, bool fallback);
std::int32_t getIntAttribute(const XmlNode* node, std::u16string_view name,
                             std::int32_t fallback);
std::int64_t getLongAttribute(const XmlNode* node, std::u16string_view name,
                              std::int64_t fallback);

}  // namespace quor
