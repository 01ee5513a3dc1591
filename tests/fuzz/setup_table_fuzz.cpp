// The setup-table decoder and the language choice over arbitrary bytes: the
// first two bytes are the user's LANGID, the rest the table. Decoding either
// succeeds or fails with a FormatError (EndOfDataError for short data); a
// table that decodes is written back and must decode to the same records.
#include <cstdint>
#include <cstdlib>

#include "formats/quor_buffer.h"
#include "installer/setup_table.h"
#include "runtime/failures.h"

namespace {

void checkRoundTrip(const quor::Bytes& bytes) {
  quor::QuorBuffer first{quor::Bytes(bytes)};
  quor::SetupTable table;
  try {
    table = quor::readSetupTable(first);
  } catch (const quor::FormatError&) {
    return;
  }
  quor::QuorBuffer rewritten;
  quor::writeSetupTable(rewritten, table);
  if (!(quor::readSetupTable(rewritten) == table) || !rewritten.isEmpty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto userLanguage = static_cast<std::int16_t>((data[0] << 8) | data[1]);
  const quor::Bytes table(data + 2, data + size);
  try {
    quor::QuorBuffer buffer{quor::Bytes(table)};
    quor::decodeInstallConfig(buffer, userLanguage, true);
  } catch (const quor::FormatError&) {
  }
  checkRoundTrip(table);
  return 0;
}
