// Any bytes through both entry points of the XML reader, and every tree that
// comes out through both writer forms: only FormatErrors may come back.
#include <cstddef>
#include <cstdint>

#include "formats/charsets.h"
#include "formats/quor_buffer.h"
#include "formats/xml_reader.h"
#include "formats/xml_writer.h"
#include "runtime/failures.h"

namespace {

void writeBoth(const quor::XmlNode& tree) {
  quor::toXmlText(tree);
  quor::toCompactXml(tree);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    quor::QuorBuffer buffer(quor::Bytes(data, data + size));
    writeBoth(*quor::parseXml(buffer));
  } catch (const quor::FormatError&) {
  }
  try {
    writeBoth(*quor::parseXmlString(quor::decodeUtf8(data, size)));
  } catch (const quor::FormatError&) {
  }
  // Units taken two bytes at a time reach what UTF-8 cannot carry.
  std::u16string units(size / 2, u'\0');
  for (std::size_t i = 0; i + 1 < size; i += 2) units[i / 2] = char16_t(data[i] | data[i + 1] << 8);
  try {
    writeBoth(*quor::parseXmlString(units));
  } catch (const quor::FormatError&) {
  }
  return 0;
}
