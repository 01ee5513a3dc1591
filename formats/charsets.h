// The system's default string conversions between UTF-16 text and UTF-8
// bytes. Both are pure functions that never fail: encoding writes unpaired
// surrogates as their own three-byte form, decoding replaces malformed
// sequences by U+FFFD. The streaming decoders live in char_decoder.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/bytes.h"

namespace quor {

// Every unit its UTF-8 sequence; a surrogate pair becomes one four-byte
// sequence, an unpaired surrogate the three-byte form of its own value.
// The output is sized exactly; 7-bit text is copied byte for byte.
Bytes encodeUtf8(std::u16string_view text);
std::string encodeUtf8String(std::u16string_view text);
// Appends the bytes of encodeUtf8 to out, for writers that reuse a buffer.
void appendUtf8(Bytes& out, std::u16string_view text);
// The longest prefix of text whose whole sequences fit into capacity bytes,
// encoded into out without allocating (for the emergency dump); the bytes
// written.
std::size_t encodeUtf8Prefix(std::u16string_view text, char* out, std::size_t capacity);

// UTF-8 to UTF-16; never fails. A stray continuation byte is dropped, a cut
// or overlong or too large sequence becomes one U+FFFD, encoded surrogates
// pass through. 7-bit input takes a copy-only path.
std::u16string decodeUtf8(const std::uint8_t* bytes, std::size_t length);
inline std::u16string decodeUtf8(std::string_view bytes) {
  return decodeUtf8(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}
// The length bytes from offset; a range outside the array is an IndexError.
std::u16string decodeUtf8(const Bytes& bytes, std::size_t offset, std::size_t length);
inline std::u16string decodeUtf8(const Bytes& bytes) {
  return decodeUtf8(bytes.data(), bytes.size());
}

}  // namespace quor
