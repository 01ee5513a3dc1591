// The few DER rules the signature walk needs: one tag byte (low tag
// numbers), definite lengths of up to four bytes, every element inside the
// bytes that hold it. Indefinite and over-long lengths are refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "formats/bytes.h"

namespace quor::der {

inline constexpr std::uint8_t kBoolean = 0x01;
inline constexpr std::uint8_t kOctetString = 0x04;
inline constexpr std::uint8_t kObjectId = 0x06;
inline constexpr std::uint8_t kSequence = 0x30;
inline constexpr std::uint8_t kSet = 0x31;
// [n] constructed, as explicit and implicit context tags are written.
constexpr std::uint8_t context(int n) { return static_cast<std::uint8_t>(0xA0 + n); }

struct Element {
  std::uint8_t tag = 0;
  std::size_t offset = 0;  // of the tag byte
  std::size_t header = 0;  // tag and length bytes
  std::size_t length = 0;  // content bytes

  std::size_t contentOffset() const { return offset + header; }
  std::size_t end() const { return offset + header + length; }
  ByteSpan content(ByteSpan bytes) const { return bytes.subspan(contentOffset(), length); }
};

// The element at offset, which must end at or before limit (<= bytes.size()).
std::optional<Element> readElement(ByteSpan bytes, std::size_t offset, std::size_t limit);

}  // namespace quor::der
