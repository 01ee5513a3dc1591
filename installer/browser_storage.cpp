#include "installer/browser_storage.h"

#include <algorithm>
#include <limits>

#include "formats/charsets.h"
#include "formats/unicode_tables.h"
#include "formats/xml_reader.h"
#include "formats/xml_writer.h"
#include "runtime/failures.h"
#include "runtime/log.h"
#include "runtime/settings.h"
#include "runtime/text.h"

#ifndef QUOR_VENDOR_WEB_HOST
#define QUOR_VENDOR_WEB_HOST "www.quorvella.example"
#endif

namespace quor {

namespace {

constexpr std::u16string_view kFlashTag = u"flashcook";
constexpr std::u16string_view kFlashRecordPrefix = u"quoreula_";
constexpr std::size_t kFlashExtensionLength = 4;  // ".sol"

std::u16string lowerCased(std::u16string_view text) {
  std::u16string lower;
  lower.reserve(text.size());
  for (char16_t c : text) lower += static_cast<char16_t>(toLowerCase(c));
  return lower;
}

void logFormatError(std::u16string_view name) {
  log(u"Flash cookie file format error: " + std::u16string(name), kLevelInfo, kFlashTag);
}

// At least one '_'-separated part after the prefix: a name of the prefix
// and underscores alone has none.
bool hasTwoParts(std::u16string_view name) {
  return name.find_first_not_of(u'_', kFlashRecordPrefix.size()) != std::u16string_view::npos;
}

}  // namespace

std::u16string vendorWebHost() { return ascii(QUOR_VENDOR_WEB_HOST); }

std::u16string defaultFlashDomainAndPath() {
  return vendorWebHost() + u"/plugin/autoinstall/quoreula.swf";
}

std::u16string defaultSilverlightDomain() { return vendorWebHost(); }

std::optional<FilePath> pathInside(const FilePath& folder, std::u16string_view relative) {
  const FilePath normalized(relative);
  if (!normalized.segments().empty() && normalized.segments().front() == u"..") {
    return std::nullopt;
  }
  // Joining parses the name again, and some names (":..") only climb out
  // then: what counts is where the joined path ends up.
  FilePath inside(folder, normalized.text() == u"." ? u"" : normalized.text());
  const auto& outer = folder.segments();
  const auto& inner = inside.segments();
  if (inside.prefix() != folder.prefix() || inner.size() < outer.size() ||
      !std::equal(outer.begin(), outer.end(), inner.begin())) {
    return std::nullopt;
  }
  return inside;
}

bool isFlashRecordCandidate(std::u16string_view name) {
  if (name.starts_with(kFlashRecordPrefix)) return true;
  return !name.empty() && name.find(u'#') == name.size() - 1;
}

bool isGluedFolderName(std::u16string_view name) { return name.ends_with(u'#'); }

std::optional<std::u16string> flashRecordId(std::u16string_view recordName, std::int64_t cutoff,
                                            std::u16string_view entryPath) {
  // Names too short for the extension, or without the '_' before the id,
  // are malformed too: cutting them as the layout says would run off the text.
  if (!recordName.starts_with(kFlashRecordPrefix) || !hasTwoParts(recordName) ||
      recordName.size() < kFlashRecordPrefix.size() + kFlashExtensionLength) {
    logFormatError(recordName);
    return std::nullopt;
  }
  const std::u16string_view rest = recordName.substr(
      kFlashRecordPrefix.size(),
      recordName.size() - kFlashRecordPrefix.size() - kFlashExtensionLength);
  const std::size_t separator = rest.find(u'_');
  if (separator == std::u16string_view::npos) {
    logFormatError(recordName);
    return std::nullopt;
  }
  std::int64_t timestamp = 0;
  try {
    timestamp = parseLong(rest.substr(0, separator));
  } catch (const FormatError& failure) {
    log(u"Flash cookie file format error: " + failure.text(), kLevelInfo, u"FlashCook");
    return std::nullopt;
  }
  if (timestamp <= cutoff) return std::nullopt;
  std::u16string id(rest.substr(separator + 1));
  log(u"Found eula version (" + id + u") in " + std::u16string(entryPath), kLevelInfo, kFlashTag);
  return id;
}

bool isSilverlightSiteFileName(std::u16string_view name) {
  return lowerCased(name) == kSilverlightSiteFile;
}

std::u16string silverlightSiteKey(const Bytes& idFile) { return lowerCased(decodeUtf8(idFile)); }

bool isSiteKeyWorthKeeping(std::u16string_view key) { return key.starts_with(u"http://"); }

bool StorageBudget::takeEntry(std::u16string_view tag) {
  if (entries_ < entryLimit_) {
    ++entries_;
    return true;
  }
  stop(decimal(entryLimit_) + u" files and folders", tag);
  return false;
}

bool StorageBudget::mayRead(std::u16string_view tag) {
  if (bytes_ < byteLimit_) return true;
  stop(decimal(byteLimit_) + u" bytes read", tag);
  return false;
}

void StorageBudget::stop(std::u16string_view bound, std::u16string_view tag) {
  if (logged_) return;
  logged_ = true;
  log(u"The browser storage holds more than we look at; we stopped after " +
          std::u16string(bound) + u" and pass the rest over",
      kLevelWarning, tag);
}

std::u16string silverlightSiteKeyFor(std::u16string_view domain) {
  return lowerCased(u"http://" + std::u16string(domain));
}

SilverlightRecord readSilverlightRecord(QuorBuffer& xml) {
  const std::unique_ptr<XmlNode> root = parseXml(xml);
  SilverlightRecord record;
  record.version = root->requireAttribute(u"version");
  record.timestamp = parseDecimalLong(root->requireAttribute(u"timestamp"));
  return record;
}

std::int64_t parseDecimalLong(std::u16string_view text) {
  std::size_t at = 0;
  const bool negative = !text.empty() && text[0] == u'-';
  if (!text.empty() && (text[0] == u'-' || text[0] == u'+')) at = 1;
  if (at == text.size()) {
    throw FormatError(u"Not a decimal number: '" + std::u16string(text) + u"'");
  }
  // Accumulated negatively, so that the most negative value fits.
  constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min();
  std::int64_t value = 0;
  for (; at < text.size(); ++at) {
    const char16_t c = text[at];
    if (c < u'0' || c > u'9') {
      throw FormatError(u"Not a decimal number: '" + std::u16string(text) + u"'");
    }
    const int digit = c - u'0';
    if (value < (kLowest + digit) / 10) {
      throw FormatError(u"Decimal number beyond 64 bits: '" + std::u16string(text) + u"'");
    }
    value = value * 10 - digit;
  }
  if (negative) return value;
  if (value == kLowest) {
    throw FormatError(u"Decimal number beyond 64 bits: '" + std::u16string(text) + u"'");
  }
  return -value;
}

std::vector<StorageCheck> storageChecks(const XmlNode& configuration) {
  std::vector<StorageCheck> checks;
  for (const XmlNode* check : configuration.childrenNamed(u"check")) {
    const std::u16string kind = check->getAttribute(u"kind", u"");
    if (kind == u"fsc") {
      const std::u16string* directory = check->findAttribute(u"directory");
      checks.push_back({StorageCheck::Kind::Flash,
                        directory ? std::optional(*directory) : std::nullopt, check});
    } else if (kind == u"silver") {
      const std::u16string* domain = check->findAttribute(u"domain");
      checks.push_back({StorageCheck::Kind::Silverlight,
                        domain ? std::optional(*domain) : std::nullopt, check});
    }
  }
  return checks;
}

std::u16string missingLocationText(const StorageCheck& check) {
  const std::u16string_view opening = check.kind == StorageCheck::Kind::Flash
                                          ? u"No directory attribute in flash cookie node "
                                          : u"No domain attribute in silverlight cookie node ";
  return std::u16string(opening) + toCompactXml(*check.node);
}

}  // namespace quor
