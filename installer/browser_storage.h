// Agreement records that the vendor's agreement page leaves in the browsers'
// Flash and Silverlight storage: the names, record texts, freshness rule and
// the setup table's lookup configuration, as pure decisions. The folder walks
// that find the records live in installer/windows/browser_storage_walk.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/quor_buffer.h"
#include "formats/xml_node.h"
#include "win32/portable/file_path.h"

namespace quor {

// A record counts while it is younger than this.
inline constexpr std::int64_t kRecordLifetimeMillis = 86'400'000;
// Records whose timestamp is not greater than this are expired.
inline std::int64_t recordCutoff(std::int64_t nowMillis) { return nowMillis - kRecordLifetimeMillis; }

// The vendor's web host (a build setting), and the places its agreement page
// writes to when the setup table names none.
std::u16string vendorWebHost();
// Host + "/plugin/autoinstall/quoreula.swf", as Flash lays out the page's SWF.
std::u16string defaultFlashDomainAndPath();
std::u16string defaultSilverlightDomain();

// Below the roaming application-data folder; its entries are the random folders.
inline constexpr std::u16string_view kFlashSharedObjects = u"Macromedia\\Flash Player\\#SharedObjects";
// Below the local application-data folder.
inline constexpr std::u16string_view kSilverlightStorage = u"Microsoft\\Silverlight\\is";
inline constexpr std::u16string_view kSilverlightSiteFile = u"id.dat";
inline constexpr std::u16string_view kSilverlightRecordFile = u"quoreula.xml";
// "id.dat" in any letter case.
bool isSilverlightSiteFileName(std::u16string_view name);

// The folder below folder that relative names; none when its ".." segments
// would climb out of folder, so that a lookup never leaves its store.
std::optional<FilePath> pathInside(const FilePath& folder, std::u16string_view relative);

// Flash record names: "quoreula_" + timestamp + "_" + id + a four-character
// extension. Flash splits long names over folders whose names end in '#'.
bool isFlashRecordCandidate(std::u16string_view name);
bool isGluedFolderName(std::u16string_view name);

// The agreement id of a fresh record name, logging as the "flashcook" reader
// does: a malformed name or timestamp is logged and gives none, an expired
// one gives none silently, a fresh one logs where it was found.
std::optional<std::u16string> flashRecordId(std::u16string_view recordName, std::int64_t cutoff,
                                            std::u16string_view entryPath);

// The site an "id.dat" names: its UTF-8 text, lower-cased and otherwise as
// it stands (a trailing line break is kept, so it matches no domain).
std::u16string silverlightSiteKey(const Bytes& idFile);
// "http://" + domain, lower-cased.
std::u16string silverlightSiteKeyFor(std::u16string_view domain);

struct SilverlightRecord {
  std::u16string version;  // the agreement id
  std::int64_t timestamp;  // acceptance time, milliseconds since 1970
};

// The root element's required "version" and "timestamp"; FormatError when
// the document is malformed, either is missing or the timestamp is no
// decimal 64-bit number.
SilverlightRecord readSilverlightRecord(QuorBuffer& xml);

// An optional sign and decimal digits only; FormatError for anything else,
// including an empty text and a value beyond 64 bits.
std::int64_t parseDecimalLong(std::u16string_view text);

// Only a key that "http://" + a domain can equal is kept in the site map.
bool isSiteKeyWorthKeeping(std::u16string_view key);

// How much of the browsers' storage one lookup looks at. The folders are
// filled by other programs, so the walk is bounded as a whole and not only
// per file: the bounds lie far above anything the browsers write (a few
// hundred entries of a few bytes each), and reaching one only ends the walk.
inline constexpr std::int64_t kStorageEntryLimit = 20'000;        // listed files and folders
inline constexpr std::int64_t kStorageByteLimit = 16 * 1024 * 1024;  // bytes of files read

// The two bounds are apart: listing goes on after the bytes are used up
// (Flash records are names), and files already found are read after the
// entries are used up.
class StorageBudget {
 public:
  explicit StorageBudget(std::int64_t entryLimit = kStorageEntryLimit,
                         std::int64_t byteLimit = kStorageByteLimit)
      : entryLimit_(entryLimit), byteLimit_(byteLimit) {}

  // One more listed entry; false once the entries are used up.
  bool takeEntry(std::u16string_view tag);
  // Whether one more file may be read: false once the bytes are used up.
  bool mayRead(std::u16string_view tag);
  void spendBytes(std::int64_t bytes) { bytes_ += bytes; }

 private:
  // The first refusal only logs which bound ended the walk.
  void stop(std::u16string_view bound, std::u16string_view tag);

  std::int64_t entryLimit_;
  std::int64_t byteLimit_;
  std::int64_t entries_ = 0;
  std::int64_t bytes_ = 0;
  bool logged_ = false;
};

// One "check" child of the setup table's lookup configuration.
struct StorageCheck {
  enum class Kind { Flash, Silverlight };
  Kind kind;
  // The "directory" (Flash) or "domain" (Silverlight) attribute; none when
  // missing, and then nothing is looked up.
  std::optional<std::u16string> location;
  const XmlNode* node;  // the configuration's, which outlives the check
};

// The "check" children in document order; kinds other than "fsc" and
// "silver" are left out, and the root's name does not matter.
std::vector<StorageCheck> storageChecks(const XmlNode& configuration);
// "No directory attribute in flash cookie node ..." or the domain line.
std::u16string missingLocationText(const StorageCheck& check);

}  // namespace quor
