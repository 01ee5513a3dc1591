#include "tools/quorpack/dump.h"

#include <cstdio>

#include "formats/charsets.h"
#include "formats/packed_stream.h"
#include "formats/quor_buffer.h"
#include "installer/setup_table.h"
#include "runtime/failures.h"
#include "runtime/text.h"
#include "tools/quorpack/files.h"
#include "tools/quorpack/payload_source.h"
#include "tools/quorpack/source_error.h"

namespace quor::quorpack {

namespace {

// Quoted, with controls, quotes and backslashes escaped; other characters
// are printed as themselves.
std::string quotedText(std::u16string_view text) {
  std::u16string out = u"\"";
  for (const char16_t unit : text) {
    if (unit < 0x20 || unit == u'"' || unit == u'\\') {
      appendEscapedChar(out, unit);
    } else {
      out += unit;
    }
  }
  out += u'"';
  return encodeUtf8String(out);
}

std::string languageIdsText(const std::vector<std::int16_t>& ids) {
  std::string out;
  for (const std::int16_t id : ids) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%s%04X", out.empty() ? "" : " ",
                  static_cast<unsigned>(static_cast<std::uint16_t>(id)));
    out += hex;
  }
  return out;
}

void printHeader(const SetupHeader& header, std::ostream& out) {
  out << "header\n"
      << "  group: " << quotedText(header.group) << "\n"
      << "  client executable: " << quotedText(header.clientExecutableName) << "\n"
      << "  after-install argument: "
      << (header.afterInstallArgument ? quotedText(*header.afterInstallArgument) : "none") << "\n"
      << "  default language: " << quotedText(header.defaultLanguage) << "\n"
      << "  custom icon: " << (header.customIcon ? "true" : "false") << "\n"
      << "  prompt after uninstall: " << (header.promptAfterUninstall ? "true" : "false") << "\n"
      << "  unused flag: " << (header.unusedFlag ? "true" : "false") << "\n";
  for (const auto& [key, value] : header.properties) {
    out << "  property " << quotedText(key) << " = " << quotedText(value) << "\n";
  }
}

void printLanguages(const std::vector<LanguageRecord>& languages, std::ostream& out) {
  out << "languages: " << languages.size() << "\n";
  for (const LanguageRecord& record : languages) {
    out << "  " << quotedText(record.code) << " agreement " << quotedText(record.agreementName)
        << " LANGIDs " << languageIdsText(record.languageIds) << ", " << record.messages.size()
        << " messages\n";
    for (const auto& [key, text] : record.messages) {
      out << "    " << encodeUtf8String(key) << " = " << quotedText(text) << "\n";
    }
  }
}

void printAgreements(const std::vector<AgreementRecord>& agreements, std::ostream& out) {
  out << "agreements: " << agreements.size() << "\n";
  for (const AgreementRecord& record : agreements) {
    out << "  " << quotedText(record.name) << " id " << quotedText(record.id) << ", "
        << encodeUtf8(record.text).size() << " bytes of RTF\n";
  }
}

void printRest(const SetupTable& table, std::ostream& out) {
  out << "storage lookup: " << (table.storageLookup ? quotedText(*table.storageLookup) : "none")
      << "\n";
  out << "shortcut name sets: " << table.shortcutNameSets.size() << "\n";
  for (const ShortcutNameSet& set : table.shortcutNameSets) {
    out << "  " << quotedText(set.productName) << " | " << quotedText(set.licenseName) << " | "
        << quotedText(set.uninstallName) << "\n";
  }
  out << "extra program names: " << table.extraProgramNames.size() << "\n";
  for (const std::u16string& name : table.extraProgramNames) out << "  " << quotedText(name) << "\n";
}

}  // namespace

const std::vector<DumpKind>& dumpKinds() {
  static const std::vector<DumpKind> kinds = {
      {"setup table", isSetupTable, printSetupTable},
      {"payload archive", isPayloadArchive, printPayloadArchive},
  };
  return kinds;
}

bool isSetupTable(const Bytes& bytes) {
  try {
    QuorBuffer buffer{Bytes(bytes)};
    readSetupTable(buffer);
    return buffer.isEmpty();
  } catch (const FormatError&) {
    return false;
  }
}

void printSetupTable(const Bytes& bytes, std::ostream& out) {
  QuorBuffer buffer{Bytes(bytes)};
  const SetupTable table = readSetupTable(buffer);
  out << bytes.size() << " bytes\n";
  printHeader(table.header, out);
  printLanguages(table.languages, out);
  printAgreements(table.agreements, out);
  printRest(table, out);
}

void dumpFile(const std::string& file, std::ostream& out) {
  Bytes bytes = readFileBytes(file);
  if (isPackedStream(bytes)) {
    out << "packed, " << bytes.size() << " bytes of deflate data and header: ";
    bytes = unpackStream(bytes, u"packed stream");
  }
  for (const DumpKind& kind : dumpKinds()) {
    if (kind.accepts(bytes)) {
      out << kind.name << ", ";
      kind.print(bytes, out);
      return;
    }
  }
  std::string names;
  for (const DumpKind& kind : dumpKinds()) names += (names.empty() ? "" : ", ") + std::string(kind.name);
  throw SourceError(file + ": not a complete " + names);
}

}  // namespace quor::quorpack
