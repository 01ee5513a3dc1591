// The browser-storage record rules over arbitrary bytes; the first byte
// picks the rule, the rest is the input. A Flash name yields an id only as
// its own "_"-separated tail before the extension; a Silverlight record
// either reads or fails with a FormatError (or an IoError for an unknown
// encoding); no lookup path leaves its folder; decimal parsing agrees with
// the number's own text.
#include <cstdint>
#include <cstdlib>

#include "formats/charsets.h"
#include "formats/quor_buffer.h"
#include "formats/xml_reader.h"
#include "installer/browser_storage.h"
#include "runtime/failures.h"
#include "runtime/text.h"

namespace {

constexpr std::int64_t kCutoff = 1'600'000'000'000;

void checkFlashName(const std::u16string& name) {
  quor::isFlashRecordCandidate(name);
  const std::optional<std::u16string> id = quor::flashRecordId(name, kCutoff, u"p");
  if (!id) return;
  if (!name.starts_with(u"quoreula_") || name.size() < 9 + 1 + id->size() + 4) std::abort();
  const std::size_t idStart = name.size() - 4 - id->size();
  if (name.compare(idStart, id->size(), *id) != 0 || name[idStart - 1] != u'_') std::abort();
}

void checkSilverlightRecord(const quor::Bytes& bytes) {
  quor::QuorBuffer buffer{quor::Bytes(bytes)};
  try {
    quor::readSilverlightRecord(buffer);
  } catch (const quor::FormatError&) {
  } catch (const quor::IoError&) {
  }
}

void checkPathInside(const std::u16string& relative) {
  const quor::FilePath folder(u"C:\\Users\\u\\Roaming\\S\\R");
  const std::optional<quor::FilePath> inside = quor::pathInside(folder, relative);
  if (!inside) return;
  const auto& outer = folder.segments();
  const auto& inner = inside->segments();
  if (inner.size() < outer.size() || inside->prefix() != folder.prefix()) std::abort();
  for (std::size_t i = 0; i < outer.size(); ++i) {
    if (inner[i] != outer[i]) std::abort();
  }
}

void checkStorageChecks(const std::u16string& text) {
  std::unique_ptr<quor::XmlNode> root;
  try {
    root = quor::parseXmlString(text);
  } catch (const quor::FormatError&) {
    return;
  } catch (const quor::IoError&) {
    return;
  }
  for (const quor::StorageCheck& check : quor::storageChecks(*root)) {
    if (check.node == nullptr) std::abort();
    if (!check.location) quor::missingLocationText(check);
  }
}

// The digits without sign and leading zeros, "-" kept for non-zero values.
std::u16string canonicalDecimal(std::u16string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == u'-' || text[0] == u'+')) {
    negative = text[0] == u'-';
    text.remove_prefix(1);
  }
  const std::size_t first = text.find_first_not_of(u'0');
  const std::u16string digits = first == std::u16string_view::npos ? u"0" : std::u16string(text.substr(first));
  return negative && digits != u"0" ? u"-" + digits : digits;
}

void checkDecimal(const std::u16string& text) {
  std::int64_t value = 0;
  try {
    value = quor::parseDecimalLong(text);
  } catch (const quor::FormatError&) {
    return;
  }
  if (quor::decimal(value) != canonicalDecimal(text)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const quor::Bytes rest(data + 1, data + size);
  const std::u16string text = quor::decodeUtf8(rest);
  switch (data[0] % 5) {
    case 0: checkFlashName(text); break;
    case 1: checkSilverlightRecord(rest); break;
    case 2: checkPathInside(text); break;
    case 3: checkStorageChecks(text); break;
    default: checkDecimal(text); break;
  }
  return 0;
}
