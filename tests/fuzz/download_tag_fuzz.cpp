// The download-tag reader over arbitrary bytes taken as a whole file: it
// never reads outside them, a tag it reports obeys the grammar and lies
// inside the file, and writing the same text into the slot it found reads
// back as the same tag.
#include <cstdint>
#include <cstdlib>

#include "formats/download_tag.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const quor::Bytes file(data, data + size);
  const quor::DownloadTagRead read = quor::readDownloadTag(file);
  using State = quor::DownloadTagRead::State;
  if (read.state == State::Refused && read.reason.empty()) std::abort();
  if (read.hasSlot && (read.slotOffset > size || size - read.slotOffset < quor::kTagSlotSize)) {
    std::abort();
  }
  if (read.state != State::Tagged) return 0;
  if (read.eula.empty() || quor::parseTagText(read.text).eula != read.eula) std::abort();
  quor::Bytes again = file;
  const quor::Bytes slot = quor::tagSlotBytes(read.text);
  std::copy(slot.begin(), slot.end(), again.begin() + static_cast<std::ptrdiff_t>(read.slotOffset));
  const quor::DownloadTagRead reread = quor::readDownloadTag(again);
  if (reread.state != State::Tagged || reread.eula != read.eula) std::abort();
  return 0;
}
