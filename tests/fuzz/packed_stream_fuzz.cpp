// The packed stream decoder over arbitrary bytes, as they are and with the
// deflate data's checksum made right. It either gives exactly the header's
// number of bytes with the header's checksum or fails with a FormatError; read in small pieces it gives the same bytes or fails too.
// An accepted stream written through writeArchive as it inflates writes the
// same files, or fails the same way, as its whole content does.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "formats/packed_stream.h"
#include "formats/quor_buffer.h"
#include "installer/archive_writer.h"
#include "runtime/failures.h"
#include "tests/installer/memory_install_files.h"

namespace {

const quor::FilePath kFolder(u"C:\\Q");

std::optional<quor::Bytes> unpackedWhole(const quor::Bytes& packed) {
  try {
    return quor::unpackStream(packed, u"archive");
  } catch (const quor::FormatError&) {
    return std::nullopt;
  }
}

std::optional<quor::Bytes> unpackedInPieces(const quor::Bytes& packed) {
  try {
    quor::PackedStreamReader reader(packed, u"archive");
    quor::Bytes out;
    std::uint8_t piece[333];
    while (reader.available() > 0) {
      const std::int32_t got = reader.read(piece, sizeof piece);
      if (got <= 0) std::abort();
      out.insert(out.end(), piece, piece + got);
    }
    if (reader.read(piece, 1) >= 0) std::abort();
    return out;
  } catch (const quor::FormatError&) {
    return std::nullopt;
  }
}

// What writeArchive left: the trace of file calls and how it ended.
std::u16string writeOutcome(const quor::Bytes& packed, const quor::Bytes* whole) {
  quor::testing::MemoryInstallFiles files;
  files.addFolder(kFolder);
  quor::InstallJournal journal(files);
  quor::InstallConfig config;
  config.silent = true;
  std::u16string outcome;
  try {
    bool complete;
    if (whole != nullptr) {
      quor::QuorBuffer archive{quor::Bytes(*whole)};
      complete = quor::writeArchive(config, kFolder, archive, journal);
    } else {
      quor::PackedStreamReader stream(packed, u"archive");
      quor::QuorBuffer window(0);
      quor::ArchiveInput input(window, stream, stream.size());
      complete = quor::writeArchive(config, kFolder, input, journal);
    }
    outcome = complete ? u"complete" : u"aborted";
  } catch (const quor::FormatError& failure) {
    outcome = failure.message();
  }
  for (const std::u16string& call : files.calls()) outcome += u"|" + call;
  return outcome;
}

void checkDecoder(const quor::Bytes& packed) {
  const std::optional<quor::Bytes> whole = unpackedWhole(packed);
  if (whole.has_value() != unpackedInPieces(packed).has_value()) std::abort();
  if (!whole) return;
  if (*unpackedInPieces(packed) != *whole) std::abort();
  if (quor::unpackStream(quor::packStream(*whole), u"archive") != *whole) std::abort();
  if (whole->size() < (1 << 20) && writeOutcome(packed, nullptr) != writeOutcome(packed, &*whole)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quor::Bytes packed(data, data + size);
  checkDecoder(packed);
  // The same bytes with the deflate data's checksum made to match, so that
  // the inflating checks see every input and not only the rare right one.
  if (size >= quor::kPackedHeaderSize) {
    const std::uint32_t checksum = quor::crc32Of(packed.data() + quor::kPackedHeaderSize,
                                                 size - quor::kPackedHeaderSize);
    for (int i = 0; i < 4; ++i) packed[17 + i] = static_cast<std::uint8_t>(checksum >> (24 - 8 * i));
    checkDecoder(packed);
  }
  return 0;
}
