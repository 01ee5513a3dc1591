/*
 * Decodes the header of one DER element and reports where its content lies, without copying the
 * content or descending into it. A caller steps to the next sibling by starting again at the
 * element's end().
 */
#include "formats/der_reader.h"

namespace quor::der {

std::optional<Element> readElement(ByteSpan bytes, std::size_t offset, std::size_t limit) {
  if (limit > bytes.size() || offset >= limit || limit - offset < 2) return std::nullopt;
  Element element;
  element.tag = bytes[offset];
  if ((element.tag & 0x1F) == 0x1F) return std::nullopt;  // high tag numbers
  const std::uint8_t first = bytes[offset + 1];
  element.offset = offset;
  element.header = 2;
  if (first < 0x80) {
    element.length = first;
  } else {
    // The bytes 0x82 0x01 0x00 give count 2, length 256 and a header of 4 bytes.
    const std::size_t count = first & 0x7F;
    if (count == 0 || count > 4 || limit - offset - 2 < count) return std::nullopt;
    std::size_t length = 0;
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | bytes[offset + 2 + i];
    // DER: the shortest form.
    if (length < 0x80 || (count > 1 && bytes[offset + 2] == 0)) return std::nullopt;
    element.header += count;
    element.length = length;
  }
  if (limit - offset - element.header < element.length) return std::nullopt;
  return element;
}

}  // namespace quor::der
