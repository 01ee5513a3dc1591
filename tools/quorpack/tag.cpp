#include "tools/quorpack/tag.h"

#include <algorithm>
#include <iostream>

#include "formats/download_tag.h"
#include "formats/pe_certificate_table.h"
#include "tools/quorpack/files.h"
#include "tools/quorpack/source_error.h"

namespace quor::quorpack {

namespace {

using State = DownloadTagRead::State;

void put32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t get32(const Bytes& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[at + i];
  return value;
}

// A checksum the signer kept up to date stays so; a zero one stays zero.
void updateChecksum(Bytes& file) {
  const CertificateTableLocation location =
      locateCertificateTable(ByteSpan(file).first(std::min(file.size(), kPeHeadBytes)), file.size());
  const std::size_t field = location.headers.checksum;
  if (field == 0 || get32(file, field) == 0) return;
  put32(file, field, peChecksum(file, field));
}

std::string noTagText(const DownloadTagRead& read) {
  switch (read.state) {
    case State::Unsigned: return "no tag: the file is not signed";
    case State::NoSlot: return "no tag: the signature has no tag slot";
    case State::Blank: return "no tag: the slot is blank";
    default: return "no tag: " + read.reason;
  }
}

int usage(const std::string& problem) {
  std::cerr << "quorpack tag: " << problem << "\nusage:\n  quorpack " << kTagUsage << "\n";
  return 2;
}

}  // namespace

const char* const kTagUsage =
    "tag [--replace] SIGNED OUT eula=ID           write a copy tagged with an agreement id\n"
    "  quorpack tag --show FILE                              print a file's download tag\n"
    "  quorpack tag --slot-extension                         the blank slot's extension, for signing";

Bytes tagSignedFile(const Bytes& signedFile, const std::string& text, bool replace,
                    const std::string& file) {
  const TagText parsed = parseTagText(text);
  if (!parsed.reason.empty()) throw SourceError("tag " + text + ": " + parsed.reason);
  if (text.size() > kTagTextCapacity) {
    throw SourceError("tag " + text + ": longer than " + std::to_string(kTagTextCapacity) +
                      " characters");
  }
  const DownloadTagRead read = readDownloadTag(signedFile);
  if (!read.hasSlot) throw SourceError(file + ": cannot be tagged: " + noTagText(read).substr(8));
  if (read.state != State::Blank && !replace) {
    const std::string held = read.state == State::Tagged ? read.text : "a refused tag (" + read.reason + ")";
    throw SourceError(file + ": the slot already holds " + held + "; --replace overwrites it");
  }
  Bytes tagged = signedFile;
  const Bytes slot = tagSlotBytes(text);
  std::copy(slot.begin(), slot.end(), tagged.begin() + static_cast<std::ptrdiff_t>(read.slotOffset));
  updateChecksum(tagged);
  return tagged;
}

int runTag(std::vector<std::string> arguments) {
  if (arguments.size() == 1 && arguments[0] == "--slot-extension") {
    std::cout << tagSlotExtension() << "\n";
    return 0;
  }
  if (arguments.size() == 2 && arguments[0] == "--show") {
    const DownloadTagRead read = readDownloadTag(readFileBytes(arguments[1]));
    std::cout << (read.state == State::Tagged ? read.text : noTagText(read)) << "\n";
    return 0;
  }
  const auto replace = std::find(arguments.begin(), arguments.end(), "--replace");
  const bool replacing = replace != arguments.end();
  if (replacing) arguments.erase(replace);
  if (arguments.size() != 3) return usage("tag needs SIGNED OUT eula=ID, --show FILE or --slot-extension");
  const Bytes tagged = tagSignedFile(readFileBytes(arguments[0]), arguments[2], replacing, arguments[0]);
  writeFileAtomically(arguments[1], tagged);
  return 0;
}

}  // namespace quor::quorpack
