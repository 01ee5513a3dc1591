// The streaming character decoders: a CharSource per supported encoding over
// a QuorBuffer that the caller owns and keeps alive while reading; each read
// consumes the bytes it decodes. Malformed bytes end decoding with a
// FormatError; an unknown charset name is an UnsupportedCharsetError.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "formats/char_source.h"

namespace quor {

class QuorBuffer;

// The decoder that a charset name or MIME content type names (after
// normalizeCharsetName); an absent name autodetects. Supported:
// AUTODETECT, US-ASCII, ISO-8859-1, ISO-8859-2, UTF-8 (also UTF8), UTF-16 (also
// ISO-10646-UCS-2), UTF-16BE, UTF-16LE, UTF-32 (also ISO-10646-UCS-4),
// UTF-32BE, UTF-32LE.
std::unique_ptr<CharSource> decoderFor(std::optional<std::u16string_view> name,
                                       QuorBuffer& buffer);

// A plain name is trimmed and upper-cased; a content type (text with ';')
// gives its charset parameter, unquoted, or "AUTODETECT" without one.
// Underscores become hyphens in both.
std::u16string normalizeCharsetName(std::u16string_view text);

}  // namespace quor
