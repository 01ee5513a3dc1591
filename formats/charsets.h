// The system's UTF-8 conversions (both directions) and, later, the streaming
// character decoders.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "formats/bytes.h"

namespace quor {

// UTF-16 to UTF-8. An unpaired surrogate is encoded as U+FFFD.
Bytes encodeUtf8(std::u16string_view text);
std::string encodeUtf8String(std::u16string_view text);

// UTF-8 to UTF-16; never fails: malformed sequences become U+FFFD.
// Pure 7-bit input takes a copy-only path.
std::u16string decodeUtf8(const std::uint8_t* bytes, std::size_t length);
inline std::u16string decodeUtf8(std::string_view bytes) {
  return decodeUtf8(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace quor
