// Runs one decoder, chosen by the first input byte, over the rest of the
// input in a QuorBuffer until the end of data or a FormatError. The second
// byte may ask for an encoding switch after a number of reads. Any other
// failure, a read past the buffer or a unit count beyond the bytes aborts.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include "formats/char_decoder.h"
#include "formats/quor_buffer.h"
#include "runtime/failures.h"

namespace {

constexpr std::u16string_view kNames[] = {
    u"AUTODETECT", u"US-ASCII", u"ISO-8859-1", u"ISO-8859-2", u"UTF-8", u"UTF8",
    u"UTF-16",     u"ISO-10646-UCS-2", u"UTF-16BE", u"UTF-16LE", u"UTF-32",
    u"ISO-10646-UCS-4", u"UTF-32BE", u"UTF-32LE",
};
constexpr std::size_t kNameCount = sizeof kNames / sizeof kNames[0];

std::optional<std::u16string_view> nameFor(std::uint8_t selector) {
  const std::size_t index = selector % (kNameCount + 1);
  if (index == kNameCount) return std::nullopt;  // an absent name
  return kNames[index];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::optional<std::u16string_view> name = nameFor(data[0]);
  const bool switching = data[1] & 0x80;
  const std::size_t switchAfter = data[1] & 0x0F;
  const std::u16string_view switchTo = kNames[(data[1] >> 4 & 0x07) % kNameCount];
  quor::QuorBuffer buffer(quor::Bytes(data + 2, data + size));
  const std::size_t bytes = size - 2;

  std::unique_ptr<quor::CharSource> source = quor::decoderFor(name, buffer);
  std::size_t units = 0;
  try {
    for (;;) {
      if (switching && units == switchAfter && source->canSwitchEncoding()) {
        if (std::unique_ptr<quor::CharSource> next = source->switchEncoding(switchTo)) {
          source = std::move(next);
        }
      }
      source->read();
      // At most two units (a surrogate pair) per byte read.
      if (++units > 2 * bytes) std::abort();
    }
  } catch (const quor::EndOfDataError&) {
    if (!buffer.isEmpty()) std::abort();  // the end comes only with the bytes
  } catch (const quor::FormatError&) {
  }
  return 0;
}
